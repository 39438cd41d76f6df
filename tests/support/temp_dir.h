// A temporary folder inside the Wine prefix's TEMP, removed with its contents when the object goes.
#pragma once

#include <string>

namespace test_support {

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    // The folder's Windows path in UTF-8, with forward slashes and no trailing slash.
    const std::string& path() const { return f_path; }
    // path() + "/" + name.
    std::string file(const std::string& name) const { return f_path + "/" + name; }

private:
    std::string f_path;
};

// Writes bytes to a file (binary), creating or truncating it; fails the test on error.
void write_file(const std::string& path, const std::string& bytes);
// Reads a whole file; fails the test when it cannot be opened.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Removes a folder with everything in it (UTF-8 Windows path); a missing folder is ignored.
void remove_tree(const std::string& path);

} // namespace test_support
