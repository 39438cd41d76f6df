// Package fixtures built at test time by Debian's tools (dpkg-deb, tar, bzip2, ar) through deb_fixture.py.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// A control file with the five required fields (Maintainer and Description fixed), then extra lines.
std::string control_text(const std::string& package, const std::string& version = "1.0",
                         const std::string& extra_lines = "");

// What a fixture package holds.
struct deb_contents {
    // The "control" file of the control archive.
    std::string control;
    // Further control-archive files by name (conffiles, postinst.bat, ...).
    std::vector<std::pair<std::string, std::string>> control_files;
    // The data tree: a path without leading "/" and its content; a path ending in "/" is a folder.
    std::vector<std::pair<std::string, std::string>> data_files;
    // Adds "md5sums" of the data files.
    bool md5sums = true;
    // gzip, none, xz or zstd (dpkg-deb --build); bzip2 (tar, bzip2 and ar).
    std::string compression = "gzip";
};

// Builds folder/file_name and returns its path; fails the test when a tool fails.
std::string build_deb(const std::string& folder, const std::string& file_name, const deb_contents& contents);

// Builds folder/file_name from a tree made elsewhere (DEBIAN/ and the data tree) in a compression of
// build_deb(); returns its path.
std::string build_deb_from_tree(const std::string& tree, const std::string& folder, const std::string& file_name,
                                const std::string& compression);

// One entry of a hand-made tar archive.
struct tar_entry {
    std::string name; // written exactly as given
    std::string content;
    bool directory = false;
    // Not empty: a symbolic link to this target (no content).
    std::string link_target = std::string();
    // A regular file of mode 0444 (else 0644).
    bool read_only = false;
    // With link_target: a hard link to the member of that name, not a symbolic link.
    bool hard_link = false;
};

// A tar archive of the entries in order ("none", "gzip", "bzip2", "xz", "lzma" or "zstd"); returns its path.
std::string build_tar(const std::string& folder, const std::string& file_name, const std::vector<tar_entry>& entries,
                      const std::string& compression);

// One member of a hand-made ar archive: its name and the file that holds its content.
struct ar_member {
    std::string name;
    std::string path;
};

// An ar archive of the members in order, made by ar; returns its path.
std::string build_ar(const std::string& folder, const std::string& file_name, const std::vector<ar_member>& members);

// The members of a package file, extracted by ar into folder (an empty folder of its own), in order.
std::vector<ar_member> split_deb(const std::string& deb, const std::string& folder);

// A file holding the bytes, made in folder under name; returns its path.
std::string make_file(const std::string& folder, const std::string& name, const std::string& bytes);

} // namespace test_support
