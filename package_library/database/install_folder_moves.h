// The folders of files that an upgrade may move into its backup whole, by one rename, and make again
// empty for the new version's files: under Wine a rename costs about what a file's creation does, so
// moving each old file out by itself doubles what the unpacking pays per file.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "package_library/foundation/uri_filename.h"

class folder_moves {
public:
    // Comparable names (installed_files::comparable_name()) to true for a folder, false for a regular
    // file: the installed records of the replaced version and the entries of the new version's archive;
    // kept: the names that must stay where they are (configuration files of either version, files that
    // other packages list).
    folder_moves(std::unordered_map<std::string, bool> old_names, std::unordered_map<std::string, bool> new_names,
                 std::set<std::string> kept);

    // The names of the files in the folder (on disk, with its comparable name name) when it may move
    // whole: both versions list it as a folder, and it holds files only, at least one, each a regular
    // file that both versions list as one and that is not kept. Empty otherwise, also when the folder
    // cannot be read.
    std::vector<std::string> movable_files(const zodu_filename::uri_filename& folder, const std::string& name) const;

private:
    bool is_listed(const std::string& name, bool folder) const;

    std::unordered_map<std::string, bool> f_old_names;
    std::unordered_map<std::string, bool> f_new_names;
    std::set<std::string> f_kept;
};
