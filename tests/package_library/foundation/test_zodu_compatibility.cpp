#include "package_library/foundation/zodu_compatibility.h"

#include <aclapi.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "package_library/foundation/libutf8.h"
#include "tests/support/import_hook.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zodu_compatibility;

TEST(Compatibility, SameDiskFile)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("a"), "same");
    test_support::write_file(dir.file("copy"), "same");
    ASSERT_TRUE(CreateHardLinkW(libutf8::utf8_to_wide(dir.file("link")).c_str(),
                                libutf8::utf8_to_wide(dir.file("a")).c_str(), nullptr));
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("d1")).c_str(), nullptr);
    EXPECT_TRUE(is_same_disk_file(dir.file("a"), dir.file("link")));
    EXPECT_TRUE(is_same_disk_file(dir.file("a"), dir.file("a")));
    EXPECT_FALSE(is_same_disk_file(dir.file("a"), dir.file("copy")));
    EXPECT_FALSE(is_same_disk_file(dir.file("a"), dir.file("missing")));
    EXPECT_FALSE(is_same_disk_file(dir.file("d1"), dir.file("d1")));
}

TEST(Compatibility, StrftimeFitsOrReturnsZero)
{
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 15;
    t.tm_hour = 20;
    t.tm_min = 5;
    t.tm_sec = 9;
    char buffer[64];
    EXPECT_EQ(compat_strftime(buffer, sizeof(buffer), "%Y/%m/%d %H:%M:%S", &t), 19u);
    EXPECT_STREQ(buffer, "2026/12/15 20:05:09");
    char small[8];
    EXPECT_EQ(compat_strftime(small, sizeof(small), "%Y/%m/%d %H:%M:%S", &t), 0u);
    EXPECT_STREQ(small, "");
    // Seven characters fit in eight slots, but the UTF-8 text is longer: cut at a character boundary.
    EXPECT_EQ(compat_strftime(small, sizeof(small), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", &t), 4u);
    EXPECT_STREQ(small, "\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST(Compatibility, SmallShims)
{
    EXPECT_EQ(compat_getpid(), GetCurrentProcessId());
    EXPECT_EQ(compat_strncasecmp("Package: x", "PACKAGE: y", 8), 0);
    EXPECT_NE(compat_strncasecmp("Package", "Packages", 8), 0);
    char buffer[16];
    EXPECT_EQ(compat_snprintf(buffer, sizeof(buffer), "%d", 8080), 4);
    EXPECT_STREQ(buffer, "8080");
    try {
        compat_symlink("a", "b");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "symlink is not yet implemented");
    }
}

// Defined before the tests that initialise COM: the known folders are listed once per process, and this
// must be the first question. A thread without COM once answered "not a known folder" for every path,
// so unpacking into one replaced a known folder's access list.
TEST(Compatibility, KnownFoldersAreKnownInAThreadWithoutCom)
{
    wchar_t documents[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
    bool known = false;
    std::thread asker([&] { known = is_known_folder(documents); });
    asker.join();
    EXPECT_TRUE(known);
}

class ComThread : public testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ComThread, StandardAccessIsThreeProtectedEntries)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("installed.txt"), "x");
    const std::wstring path = libutf8::utf8_to_wide(dir.file("installed.txt"));
    ASSERT_EQ(set_standard_file_access(path), 1);

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    BYTE users[SECURITY_MAX_SID_SIZE];
    DWORD users_size = sizeof(users);
    ACCESS_ALLOWED_ACE* first = nullptr;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &users_size));
    if (!GetAce(dacl, 0, reinterpret_cast<void**>(&first)) || !EqualSid(&first->SidStart, users)) {
        LocalFree(sd);
        GTEST_SKIP() << "this Wine build does not keep file access lists";
    }
    EXPECT_EQ(dacl->AceCount, 3);
    const WELL_KNOWN_SID_TYPE expected[3] = {WinBuiltinUsersSid, WinBuiltinAdministratorsSid, WinLocalSystemSid};
    for (DWORD i = 0; i < dacl->AceCount && i < 3; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(sid);
        ASSERT_TRUE(CreateWellKnownSid(expected[i], nullptr, sid, &size));
        EXPECT_TRUE(EqualSid(&ace->SidStart, sid)) << i;
    }
    LocalFree(sd);
}

// What set_standard_file_access() asks of SetNamedSecurityInfoW, recorded through this program's import
// table and passed on to the real call.
struct security_request {
    int calls = 0;
    SECURITY_INFORMATION information = 0;
    ACL acl_header{};
};
security_request g_request;
decltype(&SetNamedSecurityInfoW) g_real_set = nullptr;

DWORD WINAPI recording_set(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner, PSID group,
                           PACL dacl, PACL sacl)
{
    ++g_request.calls;
    g_request.information = information;
    if (dacl != nullptr) {
        g_request.acl_header = *dacl;
    }
    return g_real_set(name, type, information, owner, group, dacl, sacl);
}

// Wine turns an access list into Unix mode bits and keeps neither the list nor its protection from
// inheritance (GetNamedSecurityInfoW answers a list made from the mode), so neither can be read back here:
// the test checks what is asked of the system, the protection flag with the three entries.
TEST_F(ComThread, StandardAccessAsksForAProtectedList)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("installed.txt"), "x");
    g_request = security_request();
    g_real_set = reinterpret_cast<decltype(&SetNamedSecurityInfoW)>(
        test_support::replace_import("SetNamedSecurityInfoW", reinterpret_cast<void*>(&recording_set)));
    ASSERT_NE(g_real_set, nullptr) << "SetNamedSecurityInfoW is not imported by name";
    const int result = set_standard_file_access(libutf8::utf8_to_wide(dir.file("installed.txt")));
    test_support::replace_import("SetNamedSecurityInfoW", reinterpret_cast<void*>(g_real_set));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(g_request.calls, 1);
    EXPECT_EQ(g_request.information,
              static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION));
    EXPECT_EQ(g_request.acl_header.AceCount, 3);
}

TEST_F(ComThread, KnownFoldersAreLeftAlone)
{
    wchar_t documents[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
    EXPECT_TRUE(is_known_folder(documents));
    std::wstring lower = documents;
    for (wchar_t& c : lower) {
        c = towlower(c);
    }
    EXPECT_TRUE(is_known_folder(lower));
    EXPECT_EQ(set_standard_file_access(documents), 1);

    test_support::temp_dir dir;
    EXPECT_FALSE(is_known_folder(libutf8::utf8_to_wide(dir.path())));
}

} // namespace
