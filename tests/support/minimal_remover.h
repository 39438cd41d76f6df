// The benchmarks' floor for removing a package under Wine: a minimal remover of its installed names
// (DeleteFileW per file, RemoveDirectoryW per folder, no checks, no backup). Header only: included by
// bench_*.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package_library/foundation/libutf8.h"

namespace test_support {

// Deletes names ("/usr/x" files, "/usr/" folders, in the package's name order) under root: each file as
// it comes, then the folders, the last listed first (so the deepest go first). The number deleted.
inline std::int64_t remove_minimally(const std::wstring& root, const std::vector<std::string>& names)
{
    std::int64_t removed = 0;
    std::vector<std::wstring> folders;
    for (const std::string& name : names) {
        std::wstring path = root + libutf8::utf8_to_wide(name);
        for (wchar_t& c : path) {
            c = c == L'/' ? L'\\' : c;
        }
        if (!path.empty() && path.back() == L'\\') {
            path.pop_back();
            folders.push_back(std::move(path));
        } else if (DeleteFileW(path.c_str())) {
            ++removed;
        }
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (RemoveDirectoryW(folder->c_str())) {
            ++removed;
        }
    }
    return removed;
}

} // namespace test_support
