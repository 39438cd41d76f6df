// Which folders of an upgrade may be moved into the backup whole.
#include "package_library/database/install_folder_moves.h"

#include <exception>
#include <utility>

#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/os_dir.h"

folder_moves::folder_moves(std::unordered_map<std::string, bool> old_names,
                           std::unordered_map<std::string, bool> new_names, std::set<std::string> kept)
    : f_old_names(std::move(old_names)), f_new_names(std::move(new_names)), f_kept(std::move(kept))
{
}

bool folder_moves::is_listed(const std::string& name, bool folder) const
{
    const auto old_name = f_old_names.find(name);
    const auto new_name = f_new_names.find(name);
    return old_name != f_old_names.end() && old_name->second == folder && new_name != f_new_names.end()
           && new_name->second == folder && f_kept.count(name) == 0;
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
            if ((status.get_mode() & 0170000) != 0100000
                || !is_listed(name + "/" + zodu_filename::characters::to_lower(file), false)) {
                return {};
            }
            files.push_back(std::move(file));
        }
    } catch (const std::exception&) {
        return {};
    }
    return files;
}
