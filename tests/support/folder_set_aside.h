// Moves a folder of the prefix aside for a test and puts it back afterwards, so the test starts with
// no such folder; the caller holds the CTest RESOURCE_LOCK for that folder.
#pragma once

#include <string>

namespace test_support {

class folder_set_aside {
public:
    // Renames path (UTF-8 Windows path, no trailing '\') to a name of its own when it exists.
    explicit folder_set_aside(const std::string& path);
    // Removes what the test left at path and renames the original back.
    ~folder_set_aside();
    folder_set_aside(const folder_set_aside&) = delete;
    folder_set_aside& operator=(const folder_set_aside&) = delete;

private:
    std::string f_path;
    std::string f_aside;
    bool f_moved = false;
};

} // namespace test_support
