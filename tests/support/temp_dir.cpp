/*
 * Gives tests uniquely named folders and simple file access by UTF-8 path. temp_dir creates its
 * folder in the constructor, hands out paths with forward slashes, and turns them back into
 * backslashes for the recursive removal in its destructor. Removal ignores errors, so a file still
 * held open can leave remnants without failing the test.
 */
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"

namespace test_support {

namespace {

std::string slashes(std::string s)
{
    for (char& c : s) {
        if (c == '\\') {
            c = '/';
        }
    }
    return s;
}

void remove_tree_wide(const std::wstring& dir)
{
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // These two entries are the folder itself and its parent; following them would recurse
            // without end or leave the tree.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring full = dir + L"\\" + name;
            // DeleteFileW refuses read-only files, so the attributes are reset first.
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree_wide(full);
            } else {
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &data));
        // The search handle is closed before the folder is removed, since an open one can keep it
        // in place.
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

} // namespace

void remove_tree(const std::string& path)
{
    remove_tree_wide(libutf8::utf8_to_wide(path));
}

temp_dir::temp_dir()
{
    // Shared by all objects of the process: with process id 120 the first names end in "120-0" and
    // "120-1".
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    for (;;) {
        std::wstringstream name;
        name << base << L"parcelry-test-" << GetCurrentProcessId() << L"-" << counter++;
        if (CreateDirectoryW(name.str().c_str(), nullptr)) {
            f_path = slashes(libutf8::wide_to_utf8(name.str()));
            return;
        }
        // A name left over from an earlier process with the same id moves on to the next number;
        // other errors end the loop with f_path empty.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create a temporary folder, error " << GetLastError();
            return;
        }
    }
}

temp_dir::~temp_dir()
{
    // An empty path would make the search pattern "\*", the root of the current drive.
    if (!f_path.empty()) {
        std::wstring w = libutf8::utf8_to_wide(f_path);
        for (wchar_t& c : w) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        remove_tree_wide(w);
    }
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(libutf8::utf8_to_wide(path).c_str(), std::ios::binary | std::ios::trunc);
    // A failed ASSERT returns only from this function; the calling test goes on.
    ASSERT_TRUE(out) << "cannot write " << path;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path)
{
    std::ifstream in(libutf8::utf8_to_wide(path).c_str(), std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// True for folders as well as files.
bool file_exists(const std::string& path)
{
    return GetFileAttributesW(libutf8::utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace test_support
