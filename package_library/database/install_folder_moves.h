// The folders of files that an upgrade or a removal may move into its backup whole, by one rename (an
// upgrade then makes them again empty for the new version's files): under Wine a rename costs about
// what a file's creation does, so moving each old file out by itself doubles what is paid per file.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "package_library/foundation/uri_filename.h"

class folder_moves {
public:
    // Comparable names (installed_files::comparable_name()) to true for a folder, false for a regular
    // file, in each of the listings that must name a moved folder's files: for an upgrade, the installed
    // records of the replaced version and the entries of the new version's archive; for a removal, the
    // package's records. kept: the names that must stay where they are (configuration files, files that
    // other packages list).
    using names_t = std::unordered_map<std::string, bool>;
    folder_moves(std::vector<names_t> listings, std::set<std::string> kept);

    // The names of the files in the folder (on disk, with its comparable name name) when it may move
    // whole: every listing names it as a folder, and it holds files only, at least one, each a regular
    // file that every listing names as one and that is not kept. Empty otherwise, also when the folder
    // cannot be read.
    std::vector<std::string> movable_files(const zodu_filename::uri_filename& folder, const std::string& name) const;
    // True when the last listing names a regular file name.
    bool lists_file(const std::string& name) const;

private:
    bool is_listed(const std::string& name, bool folder) const;

    std::vector<names_t> f_listings;
    std::set<std::string> f_kept;
};
