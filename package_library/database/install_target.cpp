// Installation paths checked against the installation root and the administration directory.
#include "package_library/database/install_target.h"

#include <stdexcept>
#include <vector>

#include "package_library/database/package_database.h"
#include "package_library/foundation/disk_entry_form.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/windows_name_key.h"

namespace install_target {

namespace {

using zodu_filename::uri_filename;

// The name as the file system compares it, with one "/" at its end, for prefix tests at segment bounds.
std::string folder_key(const uri_filename& folder)
{
    // The comparison form is made first and the slash added to it, so keys built here can be
    // compared as plain strings.
    std::string text = zodu_filename::windows_name_key(folder.to_text(false));
    // The closing slash keeps a prefix test on whole segments: "c:/app/" is no prefix of
    // "c:/apple/", while "c:/app" would be. A text that already ends in one, such as "c:/", gets
    // no second.
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

// Both arguments must be keys that end in "/", as folder_key() makes them. A folder then lies in
// itself, and a path shorter than the folder compares unequal.
bool lies_in(const std::string& path_key, const std::string& folder_key)
{
    return path_key.compare(0, folder_key.size(), folder_key) == 0;
}

[[noreturn]] void refuse(const std::string& name)
{
    throw std::runtime_error("file \"" + name +
                             "\" has a name that would place it outside the installation directory; this is not "
                             "allowed and the unpack process must be canceled.");
}

[[noreturn]] void refuse_in_database(const uri_filename& path)
{
    // A uri_filename can carry a password, so the message takes the text without it.
    throw std::runtime_error("file \"" + path.input_text_without_password() +
                             "\" has a path that would place it in your administration directory; this is not "
                             "allowed and the unpack process must be canceled.");
}

[[noreturn]] void refuse_through_link(const std::string& name, const uri_filename& link)
{
    throw std::runtime_error("file \"" + name + "\" would be reached through \"" + link.input_text_without_password() +
                             "\", a link or junction; this is not allowed and the unpack process must be canceled.");
}

// The folder's key in its long form on disk; a folder that does not exist, or whose long form the
// system cannot give (Wine's drives of host folders), keeps its name as given.
std::string long_folder_key(const uri_filename& folder)
{
    // An io exception from either disk call ends in the empty handler, so control reaches the
    // fallback below, the same as for a missing folder.
    try {
        if (!folder.input_text().empty() &&
            zodu_filename::disk_entry_of(folder) != zodu_filename::disk_entry_kind::missing) {
            return folder_key(uri_filename(zodu_filename::long_path_of(folder)));
        }
    } catch (const zodu_filename::zodu_filename_exception_io&) {
    }
    return folder_key(folder);
}

bool may_be_short_alias(const std::string& segment)
{
    // This is a cheap filter before a disk read. An ordinary name such as "notes~" also passes it
    // and costs one lookup.
    return segment.find('~') != std::string::npos;
}

} // namespace

std::string relative_name(const std::string& name)
{
    // One prefix is removed and the rest left alone: "./a" gives "a", "./" gives an empty name,
    // and "//a" gives "/a", which the callers still have to judge.
    if (name.size() >= 2 && name[0] == '.' && (name[1] == '/' || name[1] == '\\')) {
        return name.substr(2);
    }
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
        return name.substr(1);
    }
    return name;
}

void check_archive_name(const std::string& name)
{
    // The empty name has to be refused first, since the next test reads the first character.
    if (name.empty()) {
        throw std::runtime_error("a filename in the data.tar archive file cannot be empty");
    }
    if (name[0] == '/' || name[0] == '\\') {
        throw std::runtime_error("a filename in the data.tar archive file cannot start with \"/\"");
    }
}

bool names_the_directory(const std::string& relative)
{
    return relative.empty() || relative == "." || relative == "./";
}

uri_filename checked_path(package_database& manager, const std::string& name)
{
    // The checker lives for this one call, so its folder readings are lost afterwards; a caller
    // with many names should keep a path_checker.
    return path_checker(manager).checked_path(name);
}

// f_root is declared first in the class and so is initialized first; the two root keys are
// computed from it. Both directories are read here once, so a later change in the manager does not
// reach an existing checker.
path_checker::path_checker(package_database& manager)
    : f_root(manager.install_directory()), f_root_key(folder_key(f_root)),
      f_database_key(folder_key(manager.database_directory())), f_root_long_key(long_folder_key(f_root)),
      f_database_long_key(long_folder_key(manager.database_directory()))
{
}

uri_filename path_checker::checked_path(const std::string& name) const
{
    const std::string relative = relative_name(name);
    // The checks run from text to disk: the name alone, then the joined path, then the folders on
    // the way. A name refused here causes no disk read.
    if (!names_the_directory(relative) && !zodu_util::is_contained_member_name(relative)) {
        refuse(name);
    }
    if (f_root.input_text().empty()) {
        throw std::runtime_error("the installation directory is not defined, file \"" + name +
                                 "\" cannot be installed.");
    }
    const uri_filename path = names_the_directory(relative) ? f_root : f_root.joined_with(relative);
    const std::string key = folder_key(path);
    if (!lies_in(key, f_root_key)) {
        refuse(name);
    }
    // The database may lie below the root, so passing the root test is not enough. With root
    // "c:/app" and database "c:/app/db", "db/x" is refused here, while "dbx" passes.
    if (lies_in(key, f_database_key)) {
        refuse_in_database(path);
    }
    if (!names_the_directory(relative)) {
        check_on_disk(relative);
    }
    return path;
}

// Each folder on the way is read once: a missing one ends the reading (what lies below is made by the
// installation itself), a reparse point is refused, and a segment that may be a short alias is taken
// in the long form it stands for. The last segment is read only when it may be such an alias.
void path_checker::check_on_disk(const std::string& relative) const
{
    // The key starts with the root's closing slash and gains one segment and a slash per step, so
    // it can go to lies_in() after each step.
    std::string long_key = f_root_long_key;
    bool missing = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find_first_of("/\\", start);
        // A single closing separator counts as part of the last segment: in "a/b/", "b" is the
        // last one.
        const bool last = end == std::string::npos || end + 1 == relative.size();
        const std::string prefix = relative.substr(0, end);
        const std::string segment = relative.substr(start, end == std::string::npos ? end : end - start);
        const std::string prefix_key = zodu_filename::windows_name_key(prefix);
        // The map holds folders on the way, so the last segment is neither looked up nor stored.
        const auto known = last ? f_folders.end() : f_folders.find(prefix_key);
        // A stored folder has already passed the link and database tests below, because both throw
        // before the entry is written. Its missing flag also spares disk reads for everything
        // under it.
        if (known != f_folders.end()) {
            long_key = known->second.long_key;
            missing = known->second.missing;
        } else if (!segment.empty() && segment != ".") {
            // Empty and "." segments add nothing to the key. The name as given stands unless the
            // disk supplies a longer one.
            std::string stored = segment;
            if (!missing && (!last || may_be_short_alias(segment))) {
                const uri_filename here = f_root.joined_with(prefix);
                const zodu_filename::disk_entry_kind kind = zodu_filename::disk_entry_of(here);
                if (kind == zodu_filename::disk_entry_kind::reparse_point) {
                    refuse_through_link(relative, here);
                }
                missing = kind == zodu_filename::disk_entry_kind::missing;
                // If "DATABA~1" is stored as "database", the key becomes "c:/app/database/" and
                // the test below recognizes the administration directory, which the typed name
                // would not reveal.
                if (!missing && may_be_short_alias(segment)) {
                    stored = zodu_filename::stored_name_of(here);
                }
            }
            long_key += zodu_filename::windows_name_key(stored) + "/";
            if (lies_in(long_key, f_database_long_key)) {
                refuse_in_database(f_root.joined_with(relative));
            }
            if (!last) {
                f_folders[prefix_key] = folder_form{long_key, missing};
            }
        }
        if (last) {
            return;
        }
        // Here end is a real position, since a search that found no separator made the segment
        // last and returned.
        start = end + 1;
    }
}

namespace {

// The name below the root that a link member points to: its folder's segments, then the target's, with
// "." dropped and ".." taking the segment before it (the target is known to stay inside the root).
std::string link_destination(const std::string& relative, const std::string& target)
{
    std::vector<std::string> segments;
    const auto add = [&segments](const std::string& text, bool drop_last) {
        std::size_t start = 0;
        std::vector<std::string> parts;
        for (;;) {
            const std::size_t end = text.find_first_of("/\\", start);
            parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        // A target is relative to the folder holding the link, so the link's own name goes.
        // "usr/lib/a" with target "../share/b" leaves "usr", "lib"; ".." removes "lib", and the
        // result is "usr/share/b".
        if (drop_last && !parts.empty()) {
            parts.pop_back();
        }
        for (const std::string& part : parts) {
            if (part == "..") {
                if (!segments.empty()) {
                    segments.pop_back();
                }
            } else if (!part.empty() && part != ".") {
                segments.push_back(part);
            }
        }
    };
    add(relative, true);
    add(target, false);
    std::string destination;
    for (const std::string& segment : segments) {
        destination += (destination.empty() ? "" : "/") + segment;
    }
    return destination;
}

} // namespace

void path_checker::check_link(const std::string& name, const std::string& target) const
{
    // This must come first: link_destination() ignores a ".." with no segment left to remove, so
    // it would turn an escaping target into a path inside the root.
    check_link_target(name, target);
    const std::string destination = link_destination(relative_name(name), target);
    if (names_the_directory(destination)) {
        return;
    }
    // The returned path is not needed, just the refusal, which is rethrown with the link's name in
    // front. Exceptions that are not std::runtime_error pass unchanged.
    try {
        checked_path(destination);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("link \"" + name + "\" points to \"" + target + "\": " + error.what());
    }
}

void check_link_target(const std::string& name, const std::string& target)
{
    // This judges the two texts without reading the disk or knowing the database; check_link()
    // adds those tests.
    if (!zodu_util::is_contained_link_target(relative_name(name), target)) {
        throw std::runtime_error("link \"" + name + "\" points to \"" + target +
                                 "\", outside the installation directory; this is not allowed and the unpack "
                                 "process must be canceled.");
    }
}

} // namespace install_target
