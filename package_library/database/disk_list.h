// The drives that can receive an installation's files, with their free space, and the current drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_library/foundation/uri_filename.h"

class package_database;
class didize_install;

// One removable or fixed drive.
class disk_t {
public:
    using uri_filename = zodu_filename::uri_filename;

    // root is the lower-case letter, ":" and "/" (for example c:/).
    disk_t(const uri_filename& root, std::uint64_t free_space, std::uint32_t block_size);

    const uri_filename& get_root() const { return f_root; }
    std::uint64_t get_free_space() const { return f_free_space; }
    std::uint32_t get_block_size() const { return f_block_size; }
    bool is_read_only() const { return f_read_only; }
    // Marks the drive read-only (its volume reports itself so).
    void set_read_only() { f_read_only = true; }
    // True when the root's composed text equals the first characters of path's composed text.
    bool match_path(const uri_filename& path) const;

private:
    uri_filename f_root;
    std::uint64_t f_free_space;
    std::uint32_t f_block_size;
    bool f_read_only = false;
};

class disk_list {
public:
    // Lists the removable and fixed drives whose free space can be read, in letter order, and finds
    // the drive of the current directory. Throws std::runtime_error when the current directory cannot
    // be read, is too short or too long, does not start with a drive, or lies on no listed drive.
    disk_list(package_database& manager, didize_install& transaction);
    disk_list(const disk_list&) = delete;
    disk_list& operator=(const disk_list&) = delete;

    // For a text starting with a letter, ":" and "/": the listed drive with the longest root that is a
    // prefix of it (case-sensitive), or null. For any other text: the current drive.
    disk_t* find_disk(const std::string& path);

    const std::vector<disk_t>& drives() const { return f_drives; }
    disk_t* current_drive() const { return f_current_drive; }

private:
    void list_drives();
    void find_current_drive();

    std::vector<disk_t> f_drives;
    disk_t* f_current_drive = nullptr;
};
