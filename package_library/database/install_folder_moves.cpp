// Which folders of an upgrade or a removal may be moved into the backup whole.
#include "package_library/database/install_folder_moves.h"

#include <exception>
#include <utility>

#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/windows_name_key.h"

folder_moves::folder_moves(std::vector<names_t> listings, std::set<std::string> kept)
    : f_listings(std::move(listings)), f_kept(std::move(kept))
{
}

// A name passes when every listing holds it with the same kind, so one that is a folder in one
// listing and a file in another fails, as does a kept name.
bool folder_moves::is_listed(const std::string& name, bool folder) const
{
    for (const names_t& names : f_listings) {
        const auto found = names.find(name);
        if (found == names.end() || found->second != folder) {
            return false;
        }
    }
    // Without listings the loop rejects nothing, so the emptiness test is what refuses the name.
    return !f_listings.empty() && f_kept.count(name) == 0;
}

bool folder_moves::lists_file(const std::string& name) const
{
    if (f_listings.empty()) {
        return false;
    }
    // The kept names play no part here, nor do the earlier listings.
    const auto found = f_listings.back().find(name);
    return found != f_listings.back().end() && !found->second;
}

std::vector<std::string> folder_moves::movable_files(const zodu_filename::uri_filename& folder,
                                                     const std::string& name) const
{
    std::vector<std::string> files;
    if (!is_listed(name, true)) {
        return files;
    }
    try {
        zodu_filename::os_dir listing(folder);
        zodu_filename::uri_filename entry;
        zodu_filename::status_record status;
        while (listing.read_next_name(entry, status)) {
            std::string file = entry.basename_part();
            // The mask 0170000 leaves the file type bits, and 0100000 is a regular file. One
            // subfolder, link or unlisted file refuses the whole folder. The lookup uses the name
            // key, while the returned name stays as it is on disk.
            if ((status.get_mode() & 0170000) != 0100000 ||
                !is_listed(name + "/" + zodu_filename::windows_name_key(file), false)) {
                return {};
            }
            files.push_back(std::move(file));
        }
    } catch (const std::exception&) {
        // Names gathered before the failure are dropped, so a partial list never passes for the
        // whole folder.
        return {};
    }
    return files;
}
