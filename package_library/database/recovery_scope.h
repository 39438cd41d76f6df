// What a killed run of a package may have made or changed, read from the file indexes its backup holds:
// the recovery puts back and deletes only what this vouches for.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "package_library/foundation/uri_filename.h"

class package_database;

class recovery_scope {
public:
    using uri_filename = zodu_filename::uri_filename;

    // Reads the indexes that the run copied into its backup folder ("new.didize", the archive it unpacked;
    // "old.didize", the version it replaced or removed); a backup without them is taken to touch the
    // names the package's own index lists. Throws what reading an index or the package throws.
    recovery_scope(package_database& database, const uri_filename& backup_folder, const std::string& package);

    // A listed copy may go back over name: a file of either version (or its ".zodu-new" copy), or a file
    // of the package's database entry.
    bool may_put_back(const uri_filename& name) const;
    // Why a file listed as made by the run may not be deleted: empty when it may (a file of the new
    // version that no other package lists and that holds at most what the run wrote, or that is gone).
    std::string why_not_deleted(const uri_filename& name) const;
    // A folder listed as made by the run may be removed (once empty): one the new version's files lie in,
    // that no other package lists.
    bool may_remove_folder(const uri_filename& name) const;

private:
    struct new_file {
        std::int64_t size = 0;
        std::array<unsigned char, 16> md5{};
        bool has_md5 = false;
    };

    void read_index(const uri_filename& index, bool is_new);
    // The name's key below the root (zodu_filename::windows_name_key()); empty for a name outside it.
    std::string relative_key(const uri_filename& name) const;
    // The key without ".zodu-new" when the rest is a file of either version, else the key itself.
    std::string member_key(const std::string& key) const;

    uri_filename f_root;
    std::string f_root_prefix;
    std::string f_entry_prefix;
    // Every file (of the owned types) of either version, and the new version's files and folders.
    std::set<std::string> f_files;
    std::unordered_map<std::string, new_file> f_new_files;
    std::set<std::string> f_new_folders;
    // What other packages list, by installed_files::name_on_disk().
    std::set<std::string> f_others;
};
