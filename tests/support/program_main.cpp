// The entry of every test program: marks that the program reached main, then runs its tests.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// tests/support/wine-run.sh names a file in PARCELRY_STARTED_FILE and reports a program that ends without
// creating it as one that never started. The variable is removed, so child processes do not mark it.
void mark_started()
{
    wchar_t path[32768];
    const DWORD n = GetEnvironmentVariableW(L"PARCELRY_STARTED_FILE", path, 32768);
    if (n == 0 || n >= 32768) {
        return;
    }
    SetEnvironmentVariableW(L"PARCELRY_STARTED_FILE", nullptr);
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    mark_started();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
