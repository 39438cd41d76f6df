#include "tests/support/folder_set_aside.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace test_support {

folder_set_aside::folder_set_aside(const std::string& path)
    : f_path(path), f_aside(path + ".aside-" + std::to_string(GetCurrentProcessId()))
{
    const DWORD attributes = GetFileAttributesW(libutf8::utf8_to_wide(f_path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        f_moved = MoveFileExW(libutf8::utf8_to_wide(f_path).c_str(), libutf8::utf8_to_wide(f_aside).c_str(), 0);
        if (!f_moved) {
            ADD_FAILURE() << "cannot move " << f_path << " aside: " << GetLastError();
        }
    }
}

folder_set_aside::~folder_set_aside()
{
    remove_tree(f_path);
    if (f_moved && !MoveFileExW(libutf8::utf8_to_wide(f_aside).c_str(), libutf8::utf8_to_wide(f_path).c_str(), 0)) {
        ADD_FAILURE() << "cannot put " << f_path << " back: " << GetLastError();
    }
}

} // namespace test_support
