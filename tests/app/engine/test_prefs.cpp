// The preferences in the prefix's registry (HKLM "SOFTWARE\Vorlex\Parcelry\", removed before and after
// each test): first run, round trip, stored sizes, flags and the copy taken by other threads.
#include "app/engine/vx_tolva_prefs.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/core/core_memory.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/window_fixture.h"

namespace
{

constexpr const wchar_t *kKey = L"SOFTWARE\\Vorlex\\Parcelry";

// Both results are ignored, because a missing key is the normal case. The second call removes the
// key itself should the first leave it empty.
void delete_key()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
}

bool key_exists()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Creates the key when it is missing, so a test can store a value before the preferences have
// written any. A failed ASSERT leaves only this helper, not the calling test.
void set_value(const wchar_t *name, DWORD type, const void *data, DWORD size)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE *>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void set_dword(const wchar_t *name, DWORD value)
{
    set_value(name, REG_DWORD, &value, sizeof(value));
}

// The bytes are raw registry data; for text values that includes the terminating null.
struct stored {
    bool found = false;
    DWORD type = 0;
    std::string bytes;
};

// found stays false for a missing key, a missing value and one larger than the buffer, since the
// query fails in each case.
stored get_value(const wchar_t *name)
{
    stored value;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return value;
    }
    BYTE buffer[4096];
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key, name, nullptr, &value.type, buffer, &size) == ERROR_SUCCESS) {
        value.found = true;
        value.bytes.assign(reinterpret_cast<char *>(buffer), size);
    }
    RegCloseKey(key);
    return value;
}

void delete_value(const wchar_t *name)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

std::string text(const char *value)
{
    return value != nullptr ? value : "<null>";
}

// The normal rectangle of window's placement.
RECT normal_rect(HWND window)
{
    WINDOWPLACEMENT placement = {};
    // GetWindowPlacement requires the length to be set before the call.
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    // This rectangle is in workspace coordinates, which can differ from screen coordinates, so
    // tests compare it with another one from here and not with the numbers given to SetWindowPos.
    return placement.rcNormalPosition;
}

// Clears the registry only. The record in memory lives as long as the process, which is why the
// first-run test needs a child.
class Prefs : public ::testing::Test
{
  protected:
    Prefs() { delete_key(); }
    ~Prefs() override { delete_key(); }
};

bool is_child()
{
    return getenv("PARCELRY_PREFS_CHILD") != nullptr;
}

// Runs in a fresh process, so that no earlier test made the record.
TEST_F(Prefs, FirstRunChild)
{
    // In an ordinary run of the suite the variable is unset and the test skips itself; only the
    // parent test sets it.
    if (!is_child()) {
        GTEST_SKIP() << "run by Prefs.FirstRunKeepsDefaultsAndWritesNothing";
    }
    test_support::main_log_tail log;
    test_support::window_fixture window(true);
    ASSERT_NE(window.get(), nullptr);
    // Saving and restoring before any load must fail quietly with a log line, because LoadPrefs is
    // what makes the record.
    VxTolvaPrefs::SavePrefs();
    EXPECT_FALSE(VxTolvaPrefs::RestoreMainWindowPosition(window.get()));
    EXPECT_TRUE(log.contains("VxTolvaPrefs::SavePrefs: no preferences to save ???\r\n"));
    EXPECT_TRUE(log.contains("VxTolvaPrefs::RestoreMainWindowPosition: no preferences  ???\r\n"));

    // No key yet is the first start, no failure: nothing of it in the main log (or on the console).
    VxTolvaPrefs::LoadPrefs();
    EXPECT_FALSE(log.contains("VxTolvaPrefs::LoadPrefs:RegOpenKeyEx: failed to open preferences"));
    EXPECT_FALSE(VxTolvaPrefs::RestoreMainWindowPosition(window.get()));
    EXPECT_TRUE(log.contains("VxTolvaPrefs::RestoreMainWindowPosition: no stored window information available.\r\n"));
    EXPECT_EQ(VxTolvaPrefs::GetLastRepoURL(), nullptr);
    EXPECT_EQ(VxTolvaPrefs::GetNumberOfDownloads(), 0u);
    EXPECT_FALSE(VxTolvaPrefs::GetShowAllPackages());
    // The loaded defaults are unchanged, so saving must not even create the key.
    VxTolvaPrefs::SavePrefs();
    EXPECT_FALSE(key_exists());

    // A chosen repository is written with the record, but the number of downloads never is.
    VxTolvaPrefs::SetLastRepoURL("zodu http://127.0.0.1/repo main");
    VxTolvaPrefs::SavePrefs();
    const stored prefs = get_value(L"Prefs");
    ASSERT_TRUE(prefs.found);
    EXPECT_EQ(prefs.type, static_cast<DWORD>(REG_RESOURCE_LIST));
    // Zeroed so that the comparison below can cover all the bytes of the record. 44 is the size of
    // a WINDOWPLACEMENT: three 4-byte fields, two points of 8 and a rectangle of 16.
    VxTolvaPrefsRecord expected = {};
    expected.size = 60;
    expected.version = 2;
    expected.placement.length = 44;
    EXPECT_EQ(prefs.bytes, std::string(reinterpret_cast<const char *>(&expected), sizeof(expected)));
    // The length 4 is given because a literal alone would end at its first zero byte.
    EXPECT_EQ(get_value(L"ShowAllPackages").bytes, std::string("\0\0\0\0", 4));
    EXPECT_EQ(get_value(L"LastRepoURL").type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_FALSE(get_value(L"NumberOfDownloads").found);
}

TEST_F(Prefs, FirstRunKeepsDefaultsAndWritesNothing)
{
    const test_support::process_result child =
        test_support::run_self("Prefs.FirstRunChild", {{"PARCELRY_PREFS_CHILD", "1"}});
    EXPECT_EQ(child.exit_code, 0) << child.output;
    // A skipped test also exits with 0, so the output has to show that the child really ran.
    EXPECT_EQ(child.output.find("SKIPPED ]"), std::string::npos) << child.output;
}

TEST_F(Prefs, RoundTripThroughTheRegistry)
{
    test_support::window_fixture window(true);
    ASSERT_NE(window.get(), nullptr);
    ASSERT_TRUE(SetWindowPos(window.get(), nullptr, 40, 50, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE));
    const RECT placed = normal_rect(window.get());
    VxTolvaPrefs::LoadPrefs();
    // Changes the record in memory only; the registry gets it with SavePrefs below.
    VxTolvaPrefs::StoreMainWindowPosition(window.get());
    VxTolvaPrefs::SetLastRepoURL("zodu http://\xc5\x9f"
                                 "irket.example/repo main");
    VxTolvaPrefs::SavePrefs();

    const stored url = get_value(L"LastRepoURL");
    ASSERT_TRUE(url.found);
    EXPECT_EQ(url.type, static_cast<DWORD>(REG_EXPAND_SZ));
    const std::wstring wide = L"zodu http://\u015firket.example/repo main";
    // The UTF-8 pair c5 9f must arrive as the single wide character U+015F. The stored size counts
    // the terminating null, at two bytes per character.
    EXPECT_EQ(url.bytes, std::string(reinterpret_cast<const char *>(wide.c_str()), (wide.size() + 1) * 2));
    const stored prefs = get_value(L"Prefs");
    // Guards the memcpy below, which reads a whole record from these bytes.
    ASSERT_EQ(prefs.bytes.size(), 60u);
    VxTolvaPrefsRecord saved;
    std::memcpy(&saved, prefs.bytes.data(), sizeof(saved));
    EXPECT_EQ(saved.size, 60u);
    EXPECT_EQ(saved.version, 2u);
    EXPECT_EQ(saved.placement.length, 44u);
    EXPECT_TRUE(EqualRect(&saved.placement.rcNormalPosition, &placed));

    // Moved elsewhere, then loaded and restored.
    ASSERT_TRUE(SetWindowPos(window.get(), nullptr, 200, 220, 100, 90, SWP_NOZORDER | SWP_NOACTIVATE));
    // Clears the line in memory, so the text found after the load can only come from the registry.
    VxTolvaPrefs::SetLastRepoURL(nullptr);
    VxTolvaPrefs::LoadPrefs();
    EXPECT_EQ(text(VxTolvaPrefs::GetLastRepoURL()), "zodu http://\xc5\x9f"
                                                    "irket.example/repo main");
    ASSERT_TRUE(VxTolvaPrefs::RestoreMainWindowPosition(window.get()));
    const RECT restored = normal_rect(window.get());
    EXPECT_TRUE(EqualRect(&restored, &placed));
    EXPECT_FALSE(VxTolvaPrefs::RestoreMainWindowPosition(nullptr));
}

TEST_F(Prefs, FlagsAndTheNumberOfDownloads)
{
    // 5 shows two things: any nonzero value reads as true, and the raw number stays in the
    // registry until a save really writes.
    set_dword(L"ShowAllPackages", 5);
    set_dword(L"NumberOfDownloads", 3);
    VxTolvaPrefs::LoadPrefs();
    EXPECT_TRUE(VxTolvaPrefs::GetShowAllPackages());
    EXPECT_EQ(VxTolvaPrefs::GetNumberOfDownloads(), 3u);

    // Nothing changed: nothing is written.
    delete_value(L"NumberOfDownloads");
    VxTolvaPrefs::SavePrefs();
    // Still 5, so nothing was written; a real save would have stored the flag as 1, as it does
    // further down.
    EXPECT_EQ(get_value(L"ShowAllPackages").bytes, std::string("\5\0\0\0", 4));
    // Choosing the same repository again counts as a change.
    VxTolvaPrefs::SetLastRepoURL(VxTolvaPrefs::GetLastRepoURL());
    VxTolvaPrefs::SavePrefs();
    EXPECT_EQ(get_value(L"ShowAllPackages").bytes, std::string("\1\0\0\0", 4));
    EXPECT_FALSE(get_value(L"NumberOfDownloads").found);

    VxTolvaPrefs::LoadPrefs();
    // A missing value gives 0 and does not keep the 3 from the load before.
    EXPECT_EQ(VxTolvaPrefs::GetNumberOfDownloads(), 0u);
    delete_value(L"ShowAllPackages");
    test_support::main_log_tail log;
    VxTolvaPrefs::LoadPrefs();
    EXPECT_FALSE(VxTolvaPrefs::GetShowAllPackages());
    // The 2 at the end is ERROR_FILE_NOT_FOUND, the registry's answer for a missing value.
    EXPECT_TRUE(
        log.contains("VxTolvaPrefs::LoadPrefs:RegQueryValueEx: failed to get show all packages setting: 2\r\n"));
}

// Stored records of other sizes: the record takes what fits and keeps the rest.
TEST_F(Prefs, StoredRecordsOfOtherSizes)
{
    VxTolvaPrefs::LoadPrefs();
    VxTolvaPrefs::DefaultPrefs();
    std::string bytes(80, '\0');
    for (int i = 0; i < 80; ++i) {
        // The bytes run from 1 to 80, all nonzero and different, so a default or shifted byte
        // cannot pass for a stored one.
        bytes[i] = static_cast<char>(i + 1);
    }
    for (const int size : {52, 80, 60}) {
        SCOPED_TRACE(size);
        set_value(L"Prefs", REG_BINARY, bytes.data(), size);
        // Four bytes: the letter and its terminating null.
        set_value(L"LastRepoURL", REG_EXPAND_SZ, L"r", 4);
        test_support::main_log_tail log;
        VxTolvaPrefs::LoadPrefs();
        const std::string message =
            "preference sizes don't match, some values will be defaults: (got: " + std::to_string(size) +
            ", wanted: 60)";
        EXPECT_EQ(log.contains(message), size != 60);
        // Marks the record as changed. Otherwise SavePrefs would write nothing and the value read
        // back would just be the one stored above.
        VxTolvaPrefs::SetLastRepoURL("r");
        VxTolvaPrefs::SavePrefs();
        const std::string saved = get_value(L"Prefs").bytes;
        ASSERT_EQ(saved.size(), 60u);
        // A larger value fills the whole record; a smaller one its start.
        EXPECT_EQ(saved.substr(0, size < 60 ? size : 60), bytes.substr(0, size < 60 ? size : 60));
    }
}

// The manager thread copies the line while the user-interface thread replaces it.
TEST_F(Prefs, CopiesOfTheLineAreWholeWhileItChanges)
{
    // The lines differ in length and text, so a copy mixed from both matches neither.
    const std::string lines[2] = {"zodu http://127.0.0.1/first main", "zodu http://127.0.0.1/second-longer-line main"};
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // CreateThread passes a single pointer and its function cannot capture, so the reader gets all
    // it needs through this struct.
    struct context {
        const std::string *lines;
        std::atomic<bool> *stop;
        std::atomic<int> *bad;
    } shared{lines, &stop, &bad};
    const auto reader = [](void *argument) -> DWORD {
        context *c = static_cast<context *>(argument);
        while (!c->stop->load()) {
            char *copy = VxTolvaPrefs::CopyLastRepoURL();
            // Null is accepted as no line yet; anything else must equal one of the two lines in
            // full.
            if (copy != nullptr && copy != c->lines[0] && copy != c->lines[1]) {
                ++*c->bad;
            }
            vkFree(copy);
        }
        return 0;
    };
    const HANDLE thread = CreateThread(nullptr, 0, reader, &shared, 0, nullptr);
    for (int i = 0; i < 20000; ++i) {
        VxTolvaPrefs::SetLastRepoURL(lines[i % 2].c_str());
    }
    stop.store(true);
    // The reader uses locals of this test, so it must have ended before they go out of scope.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(bad.load(), 0);
    char *last = VxTolvaPrefs::CopyLastRepoURL();
    // The last pass has i = 19999, which is odd and leaves the second line.
    EXPECT_EQ(text(last), lines[1]);
    vkFree(last);
}

} // namespace
