// Where an install transaction may write and delete: names of archive members, configuration files and
// file records turned into paths that lie inside the installation directory and outside the database.
#pragma once

#include <map>
#include <string>

#include "package_library/foundation/uri_filename.h"

class package_database;

namespace install_target {

// The name without one leading "./", "/" or "\" (the forms archives, conffiles and file records use).
std::string relative_name(const std::string& name);

// The refusals the unpack gives their own texts: an empty name ("a filename in the data.tar archive
// file cannot be empty") and a leading "/" or "\" ("... cannot start with \"/\""), as std::runtime_error.
void check_archive_name(const std::string& name);

// True for the name of the installation directory itself ("", ".", "./", after relative_name()).
bool names_the_directory(const std::string& relative);

// The installation directory joined with the relative name (after relative_name()). Throws
// std::runtime_error when the name could leave the directory (zodu_util::is_contained_member_name),
// when the joined path does not lie inside it, or when it lies in the administration directory (these
// compared as the file system compares names). The same holds for what the path is on disk: every existing
// folder on the way from the root is read, one that is a reparse point (a link or junction) is refused,
// and short (8.3) aliases are compared by the long names they stand for.
zodu_filename::uri_filename checked_path(package_database& manager, const std::string& name);

// checked_path() for the many names of one archive: the folders it compares with are read once, and so
// is each folder on the way (an archive of this library cannot make links, so a folder read stays as it was).
class path_checker {
public:
    explicit path_checker(package_database& manager);
    zodu_filename::uri_filename checked_path(const std::string& name) const;
    // check_link_target(), then the same checks as checked_path() for what the link points to: a target
    // in the administration directory (or through a link or junction) throws std::runtime_error naming
    // the link.
    void check_link(const std::string& name, const std::string& target) const;

private:
    void check_on_disk(const std::string& relative) const;

    zodu_filename::uri_filename f_root;
    // The folders as the file system compares them (zodu_filename::windows_name_key()), each with one
    // "/" at its end.
    std::string f_root_key;
    std::string f_database_key;
    // The same two in their long forms on disk (the root's as given while it does not exist).
    std::string f_root_long_key;
    std::string f_database_long_key;
    // The keys of folders read below the root: their long form as f_root_long_key is, and
    // whether they were missing.
    struct folder_form {
        std::string long_key;
        bool missing = false;
    };
    mutable std::map<std::string, folder_form> f_folders;
};

// The same check for a link member name and its target (zodu_util::is_contained_link_target).
void check_link_target(const std::string& name, const std::string& target);

} // namespace install_target
