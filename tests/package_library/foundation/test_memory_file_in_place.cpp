// Saving a memory file straight into its target: a file made where none existed gets the standard access
// list as it is created; an existing one is left to the caller, who rewrites it and sets the list.
#include "package_library/foundation/memory_file_in_place.h"

#include <aclapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_library/foundation/disk_full_trial.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/zodu_compatibility.h"
#include "tests/support/import_hook.h"
#include "tests/support/temp_dir.h"

namespace {

using zodu_filename::uri_filename;

// What the code asked of CreateFileW and SetNamedSecurityInfoW, recorded through the program's imports.
struct creation {
    std::wstring name;
    DWORD disposition = 0;
    bool protected_list = false;
    DWORD entries = 0;
};
std::vector<creation> g_creations;
int g_separate_sets = 0;
decltype(&CreateFileW) g_real_create = nullptr;
decltype(&SetNamedSecurityInfoW) g_real_set = nullptr;

HANDLE WINAPI recording_create(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE model)
{
    creation made;
    made.name = name;
    made.disposition = disposition;
    if (security != nullptr && security->lpSecurityDescriptor != nullptr) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(security->lpSecurityDescriptor, &control, &revision);
        made.protected_list = (control & SE_DACL_PROTECTED) != 0;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        if (GetSecurityDescriptorDacl(security->lpSecurityDescriptor, &present, &dacl, &defaulted) && present &&
            dacl != nullptr) {
            made.entries = dacl->AceCount;
        }
    }
    g_creations.push_back(made);
    return g_real_create(name, access, share, security, disposition, flags, model);
}

DWORD WINAPI recording_set(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner, PSID group,
                           PACL dacl, PACL sacl)
{
    ++g_separate_sets;
    return g_real_set(name, type, information, owner, group, dacl, sacl);
}

class SaveInPlace : public testing::Test {
protected:
    void SetUp() override
    {
        g_creations.clear();
        g_separate_sets = 0;
        g_real_create = reinterpret_cast<decltype(&CreateFileW)>(
            test_support::replace_import("CreateFileW", reinterpret_cast<void*>(&recording_create)));
        g_real_set = reinterpret_cast<decltype(&SetNamedSecurityInfoW)>(
            test_support::replace_import("SetNamedSecurityInfoW", reinterpret_cast<void*>(&recording_set)));
        ASSERT_NE(g_real_create, nullptr);
        ASSERT_NE(g_real_set, nullptr);
    }
    void TearDown() override
    {
        test_support::replace_import("CreateFileW", reinterpret_cast<void*>(g_real_create));
        test_support::replace_import("SetNamedSecurityInfoW", reinterpret_cast<void*>(g_real_set));
    }

    // The creations of the file, by its name's end.
    std::vector<creation> creations_of(const std::string& file) const
    {
        const std::wstring end = libutf8::utf8_to_wide(file);
        std::vector<creation> found;
        for (const creation& c : g_creations) {
            if (c.name.size() >= end.size() && c.name.compare(c.name.size() - end.size(), end.size(), end) == 0) {
                found.push_back(c);
            }
        }
        return found;
    }

    // Saves the bytes at dir/file, then gives it its attributes as the unpacking does: true when it was
    // made as a new file.
    bool save(const std::string& file, const std::string& bytes, bool standard_access)
    {
        const uri_filename name(f_dir.file(file));
        name.parent_directory().mkdir_p(0755);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const auto size = static_cast<std::int64_t>(bytes.size());
        const bool made = memfile::write_new_file(data, size, name, standard_access);
        if (!made) {
            memfile::write_in_place(data, size, name, true);
        }
        memfile::memory_file::file_info info;
        info.set_permissions(0644);
        std::int32_t flags = made && standard_access ? memfile::attribute_access_set : 0;
        memfile::apply_file_attributes(name, info, flags);
        return made;
    }

    test_support::temp_dir f_dir;
};

TEST_F(SaveInPlace, ANewFileGetsTheStandardListAsItIsCreated)
{
    EXPECT_TRUE(save("sub/new.txt", "fresh", true));
    EXPECT_EQ(test_support::read_file(f_dir.file("sub/new.txt")), "fresh");
    const std::vector<creation> made = creations_of("new.txt");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].disposition, static_cast<DWORD>(CREATE_NEW));
    EXPECT_TRUE(made[0].protected_list);
    EXPECT_EQ(made[0].entries, 3u);
    EXPECT_EQ(g_separate_sets, 0) << "no second opening of the file for its list";
}

TEST_F(SaveInPlace, AnExistingFileIsLeftToTheCaller)
{
    test_support::write_file(f_dir.file("old.txt"), "a longer old content");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>("new");
    // In another letter case too: the creation never truncates a file that is there.
    for (const char* name : {"old.txt", "OLD.TXT"}) {
        EXPECT_FALSE(memfile::write_new_file(bytes, 3, uri_filename(f_dir.file(name)), true)) << name;
        EXPECT_EQ(test_support::read_file(f_dir.file("old.txt")), "a longer old content") << name;
    }
    EXPECT_FALSE(save("old.txt", "new", true));
    EXPECT_EQ(test_support::read_file(f_dir.file("old.txt")), "new");
    EXPECT_EQ(g_separate_sets, 1) << "the caller sets the list";

    g_separate_sets = 0;
    EXPECT_TRUE(save("plain.txt", "x", false));
    for (const creation& c : creations_of("plain.txt")) {
        EXPECT_EQ(c.entries, 0u) << "asked for no list";
    }
    EXPECT_EQ(g_separate_sets, 1);
}

// Both routes leave the same access list where the system keeps lists. Wine keeps none: it answers a
// list made from the Unix mode, and maps a list given at creation to the owner's bits only (0600) where
// the list set afterwards gives 0644; both files stay readable and writable by the installing user.
TEST_F(SaveInPlace, BothRoutesGiveTheSameList)
{
    ASSERT_TRUE(save("created.txt", "x", true));
    test_support::write_file(f_dir.file("set.txt"), "x");
    ASSERT_EQ(zodu_compatibility::set_standard_file_access(libutf8::utf8_to_wide(f_dir.file("set.txt"))), 1);
    BYTE users[SECURITY_MAX_SID_SIZE];
    DWORD users_size = sizeof(users);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &users_size));
    std::vector<std::vector<std::pair<DWORD, DWORD>>> lists;
    bool kept = false;
    for (const char* file : {"created.txt", "set.txt"}) {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoW(libutf8::utf8_to_wide(f_dir.file(file)).c_str(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
                  static_cast<DWORD>(ERROR_SUCCESS));
        std::vector<std::pair<DWORD, DWORD>> entries;
        for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            entries.emplace_back(ace->Header.AceType, ace->Mask);
            kept = kept || (i == 0 && EqualSid(&ace->SidStart, users));
        }
        lists.push_back(entries);
        LocalFree(sd);
    }
    const HANDLE reopened = CreateFileW(libutf8::utf8_to_wide(f_dir.file("created.txt")).c_str(),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
    CloseHandle(reopened);
    if (!kept) {
        GTEST_SKIP() << "this system keeps no file access lists (Wine answers lists made from the mode)";
    }
    EXPECT_EQ(lists[0], lists[1]);
}

// A copy is the source's bytes, across several pieces, over a longer file that was there; a copy onto the
// source itself leaves it whole; a missing source and a full disk throw.
TEST(CopyFile, CopiesThroughPiecesAndRefusesWhatItCannot)
{
    test_support::temp_dir dir;
    std::string bytes(2500000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7919 % 251);
    }
    test_support::write_file(dir.file("source"), bytes);
    test_support::write_file(dir.file("copy"), std::string(3000000, 'x'));
    memfile::copy_file(uri_filename(dir.file("source")), uri_filename(dir.file("copy")));
    EXPECT_TRUE(test_support::read_file(dir.file("copy")) == bytes);

    memfile::copy_file(uri_filename(dir.file("source")), uri_filename(dir.file("source")));
    EXPECT_TRUE(test_support::read_file(dir.file("source")) == bytes);

    EXPECT_THROW(memfile::copy_file(uri_filename(dir.file("missing")), uri_filename(dir.file("copy"))),
                 memfile::memfile_exception_io);
    memfile::fail_saves_after(1 << 20);
    EXPECT_THROW(memfile::copy_file(uri_filename(dir.file("source")), uri_filename(dir.file("full"))),
                 memfile::memfile_exception_io);
    memfile::fail_saves_after(-1);
}

} // namespace
