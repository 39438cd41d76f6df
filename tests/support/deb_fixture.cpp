/*
 * Builds package, tar and ar archives for tests: the input is staged as files in a fresh numbered
 * folder below the caller's folder, then deb_fixture.py makes the archive through the host shell.
 * Packages are staged as a real tree, while tar and ar contents are staged under index numbers
 * with a tab-separated manifest beside them. Splitting goes the other way and takes the member
 * names from the script's output. A failing script fails the test but does not stop it, so the
 * builders return the output path even then.
 */
#include "tests/support/deb_fixture.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/byte_strings.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

namespace {

// Wraps text in single quotes for the shell, so blanks and $ in a path stay plain text. An inner
// quote closes the string, adds an escaped quote and opens it again.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    return result + "'";
}

// PARCELRY_SOURCE_DIR at run time wins over the folder compiled in; with neither, the path is
// relative to the current folder.
std::string script_path()
{
    const char* dir = std::getenv("PARCELRY_SOURCE_DIR");
#ifdef PARCELRY_SOURCE_ROOT
    const std::string root = dir != nullptr ? dir : PARCELRY_SOURCE_ROOT;
#else
    const std::string root = dir != nullptr ? dir : ".";
#endif
    return root + "/tests/support/deb_fixture.py";
}

// The arguments go into the command as they are, so callers quote each path themselves.
void run_fixture_script(const std::string& arguments, std::string* output = nullptr)
{
    // Debian's own python3 first: a version manager's shim in PATH costs a second a call.
    const process_result r = run_host_shell("p=/usr/bin/python3; [ -x \"$p\" ] || p=python3; \"$p\" " +
                                            quoted(script_path()) + " " + arguments);
    EXPECT_EQ(r.exit_code, 0) << "deb_fixture.py " << arguments << "\n" << r.output;
    if (output != nullptr) {
        *output = r.output;
    }
}

void make_folders(const std::string& path)
{
    // The search starts at index 3 to step over a drive prefix such as "C:/": "C:/a/b" makes
    // "C:/a" here and "C:/a/b" after the loop. Only '/' separates parents, and results are ignored
    // because a folder may exist already.
    for (std::size_t at = path.find('/', 3); at != std::string::npos; at = path.find('/', at + 1)) {
        CreateDirectoryW(libutf8::utf8_to_wide(path.substr(0, at)).c_str(), nullptr);
    }
    CreateDirectoryW(libutf8::utf8_to_wide(path).c_str(), nullptr);
}

// A new empty folder below folder.
std::string fresh_folder(const std::string& folder, const std::string& stem)
{
    // One counter serves all stems, so names do not repeat within a run: "tree-0", then "tar-1".
    static std::atomic<unsigned> counter{0};
    const std::string path = folder + "/" + stem + "-" + std::to_string(counter++);
    make_folders(path);
    return path;
}

} // namespace

// The extra lines follow Description directly: each must be a whole line with its newline, and one
// starting with a blank would continue the description.
std::string control_text(const std::string& package, const std::string& version, const std::string& extra_lines)
{
    return "Package: " + package + "\nVersion: " + version +
           "\nArchitecture: all\nMaintainer: Test Maker <maker@example.com>\nDescription: a test package\n" +
           extra_lines;
}

std::string make_file(const std::string& folder, const std::string& name, const std::string& bytes)
{
    const std::string path = folder + "/" + name;
    const std::size_t slash = path.rfind('/');
    make_folders(path.substr(0, slash));
    write_file(path, bytes);
    return path;
}

std::string build_deb(const std::string& folder, const std::string& file_name, const deb_contents& contents)
{
    const std::string tree = fresh_folder(folder, "tree");
    make_file(tree, "DEBIAN/control", contents.control);
    for (const auto& [name, bytes] : contents.control_files) {
        make_file(tree, "DEBIAN/" + name, bytes);
    }
    std::string md5sums;
    for (const auto& [path, bytes] : contents.data_files) {
        // A folder entry is created without its trailing slash and gets no checksum line.
        if (!path.empty() && path.back() == '/') {
            make_folders(tree + "/" + path.substr(0, path.size() - 1));
            continue;
        }
        make_file(tree, path, bytes);
        md5sums += md5_of(bytes) + "  " + path + "\n";
    }
    // Written after control_files, so a test supplying its own "md5sums" there must turn this flag
    // off.
    if (contents.md5sums) {
        make_file(tree, "DEBIAN/md5sums", md5sums);
    }
    return build_deb_from_tree(tree, folder, file_name, contents.compression);
}

std::string build_deb_from_tree(const std::string& tree, const std::string& folder, const std::string& file_name,
                                const std::string& compression)
{
    const std::string out = folder + "/" + file_name;
    run_fixture_script("deb " + compression + " " + quoted(linux_path(tree)) + " " + quoted(linux_path(out)));
    return out;
}

std::string build_tar(const std::string& folder, const std::string& file_name, const std::vector<tar_entry>& entries,
                      const std::string& compression)
{
    const std::string stage = fresh_folder(folder, "tar");
    std::string manifest;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool link = !entries[i].link_target.empty();
        // The order decides between flags: a link target wins over directory, and directory over
        // read_only. Without a target, hard_link has no effect.
        const char* kind = link                   ? (entries[i].hard_link ? "h" : "l")
                           : entries[i].directory ? "d"
                           : entries[i].read_only ? "r"
                                                  : "f";
        manifest +=
            std::string(kind) + "\t" + entries[i].name + (link ? "\t" + entries[i].link_target : std::string()) + "\n";
        // Content is stored under the entry's position, so odd or repeated archive names never
        // become file names on disk. Links and folders leave gaps: a folder followed by a file
        // stages only "1".
        if (!entries[i].directory && !link) {
            write_file(stage + "/" + std::to_string(i), entries[i].content);
        }
    }
    write_file(stage + "/manifest", manifest);
    const std::string out = folder + "/" + file_name;
    run_fixture_script("tar " + compression + " " + quoted(linux_path(stage)) + " " + quoted(linux_path(out)));
    return out;
}

std::string build_ar(const std::string& folder, const std::string& file_name, const std::vector<ar_member>& members)
{
    const std::string stage = fresh_folder(folder, "ar");
    std::string manifest;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Copying under the index lets two members share a name.
        write_file(stage + "/" + std::to_string(i), read_file(members[i].path));
        manifest += std::to_string(i) + "\t" + members[i].name + "\n";
    }
    write_file(stage + "/manifest", manifest);
    const std::string out = folder + "/" + file_name;
    run_fixture_script("ar " + quoted(linux_path(stage)) + " " + quoted(linux_path(out)));
    return out;
}

std::vector<ar_member> split_deb(const std::string& deb, const std::string& folder)
{
    std::string output;
    run_fixture_script("split " + quoted(linux_path(deb)) + " " + quoted(linux_path(folder)), &output);
    std::vector<ar_member> members;
    std::istringstream lines(output);
    std::string name;
    // The script's printed order becomes the member order; the paths are put together from the
    // names, not checked on disk.
    while (std::getline(lines, name)) {
        if (!name.empty()) {
            members.push_back({name, folder + "/" + name});
        }
    }
    return members;
}

} // namespace test_support
