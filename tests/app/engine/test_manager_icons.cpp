// The manager's package icons against nginx on 127.0.0.1 (good, missing, not a PNG, 16-bit, a huge
// header, a name that climbs out of the cache) and its machine serial from a synthetic SMBIOS value.
#include "app/engine/vx_tolva_manager.h"

#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/core_memory.h"
#include "app/core/file_helpers.h"
#include "app/core/smbios_table.h"
#include "tests/support/environment_override.h"
#include "tests/support/folder_set_aside.h"
#include "tests/support/http_servers.h"
#include "tests/support/main_log_tail.h"
#include "tests/support/smbios_value.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_fixture.h"

namespace
{

using test_support::read_file;
using test_support::write_file;

// Tests the manager's icon handling against a local web server, and its serial and model rules
// against SMBIOS data written by the test. The first helpers assemble PNG files from chunks:
// length, kind, data and checksum. The icon tests set a package table, queue downloads, start them
// with ProcessIconQueue() and read the replies from a window. The table row owns the new bitmap,
// the reply the one it replaced. The serial tests must reload the SMBIOS table after changing the
// stored value.
std::string chunk(const char *kind, const std::string &data)
{
    std::string out;
    // The length counts the data alone, while the checksum further down covers the kind and the
    // data but not the length. Both are written high byte first, so the 13 bytes of an IHDR chunk
    // give 0, 0, 0, 13.
    const std::uint32_t length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((length >> shift) & 0xff);
    }
    const std::string body = std::string(kind, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
    out += body;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((crc >> shift) & 0xff);
    }
    return out;
}

std::string be32(std::uint32_t value)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
    return out;
}

// An RGBA picture of side × side pixels with depth bits per sample; huge claims that size without pixels.
std::string png(std::uint32_t side, int depth = 8, bool huge = false)
{
    std::string header = be32(side) + be32(side);
    header += static_cast<char>(depth);
    // Colour type 6 is RGBA; the zeros choose the standard compression and filter methods and no
    // interlacing. The explicit length is needed because the literal contains zero bytes.
    header += std::string("\6\0\0\0", 4);
    std::string rows;
    if (!huge) {
        // A side of 64 at 8 bits gives 64 * 4 * 1 = 256 bytes a row, and a side of 32 at 16 bits
        // gives 32 * 4 * 2 = 256 as well.
        const std::size_t bytes = static_cast<std::size_t>(side) * 4 * (depth / 8);
        for (std::uint32_t y = 0; y < side; ++y) {
            // PNG puts a filter byte in front of each row; 0 means the samples are stored
            // unfiltered.
            rows += '\0';
            for (std::size_t x = 0; x < bytes; ++x) {
                // The pattern depends on the position alone, so calling png() again with the same
                // arguments gives the same bytes. The cache checks compare files with such a
                // second copy.
                rows += static_cast<char>((x * 7 + y * 13) & 0xff);
            }
        }
    }
    // compressBound() gives the worst case; compress() then stores the real size, and the buffer
    // is cut to it. For a huge picture the rows are empty, which still packs into a valid but
    // empty stream.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef *>(&packed[0]), &size, reinterpret_cast<const Bytef *>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

SIZE bitmap_size(HBITMAP bitmap)
{
    BITMAP info = {};
    // If the handle is not a bitmap, the zeroed structure stays as it is and the size reads 0 by
    // 0, which fails the comparisons.
    GetObjectW(bitmap, sizeof(info), &info);
    return SIZE{info.bmWidth, info.bmHeight};
}

class Icons : public ::testing::Test
{
  protected:
    Icons()
    {
        vkCreateDirectory(f_site.file("pool").c_str());
        write_file(f_site.file("pool/good.png"), png(64));
        write_file(f_site.file("pool/sixteen.png"), png(32, 16));
        // Decoded at its claimed size, this small file would need 65536 * 65536 * 4 bytes, or 16
        // GiB.
        write_file(f_site.file("pool/huge.png"), png(65536, 8, true));
        write_file(f_site.file("pool/text.png"), "<html>not a picture</html>\n");
    }
    // The body of the destructor runs before the members are destroyed, so the manager is gone
    // before the window, the server and the cache folder it uses. The next test gets a new
    // instance.
    ~Icons() override { VxTolvaManager::DestroyInstance(); }

    void SetUp() override
    {
        ASSERT_NE(f_nginx.port(), 0);
        f_manager = VxTolvaManager::GetInstance();
        VxTolvaManager::SetClientWindow(f_client.get());
        ASSERT_TRUE(f_manager->Initialize());
    }

    std::string url(const std::string &name) { return f_nginx.url("/pool/" + name); }

    std::string icon_path(const char *name)
    {
        char path[kVxTolvaManager_PathSize];
        EXPECT_TRUE(f_manager->GetIconPath(name, path, sizeof(path))) << name;
        return path;
    }

    // The manager's current table: one row per name, with its icon.
    void set_table(const std::vector<std::pair<const char *, HBITMAP>> &rows)
    {
        VxPackageTable *table = VxPackageTables::CreatePackageTable();
        ASSERT_NE(table, nullptr);
        for (const auto &row : rows) {
            PackageInfoRecord record = {};
            // The table gets its own copy of the name. The bitmap handle is handed over as it is
            // and belongs to the row from here on.
            record.package = vkDuplicateString(row.first);
            record.icon = row.second;
            ASSERT_TRUE(table->AppendRow(record));
        }
        f_manager->ReplacePackageTable(table);
    }

    HBITMAP row_icon(const char *name)
    {
        VxPackageTable *table = f_manager->RetainCurrentPackageTable();
        HBITMAP icon = nullptr;
        {
            // The inner block ends the guard's hold on the rows before the table is released, as
            // the guard must not outlive the reference. The returned handle still belongs to the
            // row, so callers must not delete it.
            VxPackageTableGuard rows(table);
            const int index = table->FindRow(name);
            if (index >= 0) {
                icon = (*table)[index].icon;
            }
        }
        VxTolvaManager::ReleasePackageTable(table);
        return icon;
    }

    // The icon replies until one for last arrived (bounded); the caller frees them.
    std::vector<IconRequest *> icon_replies(const std::string &last, DWORD timeout_ms = 30000)
    {
        std::vector<IconRequest *> replies;
        // One deadline covers the whole loop, so a stream of other messages cannot extend the
        // wait. If the awaited reply does not come, the replies gathered so far are returned.
        const ULONGLONG end = GetTickCount64() + timeout_ms;
        MSG message;
        while (f_client.next_message(kVxTolvaMessage_ManagerReply, end, message)) {
            if (message.wParam != kVxTolvaManager_IconReady) {
                continue;
            }
            IconRequest *reply = reinterpret_cast<IconRequest *>(message.lParam);
            replies.push_back(reply);
            if (last == reply->packageName) {
                break;
            }
        }
        return replies;
    }

    // The order of these members matters: the server is built from the site folder's path, so the
    // folder has to come first and is removed after the server has gone.
    test_support::folder_set_aside f_cache{"C:\\ProgramData\\Vorlex\\Cache"};
    test_support::temp_dir f_site;
    test_support::nginx_http_server f_nginx{f_site.path()};
    test_support::window_fixture f_client;
    VxTolvaManager *f_manager = nullptr;
};

TEST_F(Icons, PathsAreMadeOnlyFromPackageNames)
{
    const std::string path = icon_path("good-pkg");
    EXPECT_EQ(path, "C:\\ProgramData\\Vorlex\\Cache\\win32\\core\\icon\\good-pkg.png");
    EXPECT_EQ(icon_path("lib+c.1"), "C:\\ProgramData\\Vorlex\\Cache\\win32\\core\\icon\\lib+c.1.png");
    char buffer[kVxTolvaManager_PathSize];
    // Refused are separators, climbing out of the folder, a drive prefix, the device name "con",
    // capitals, a single character and the empty name. These names would otherwise become part of
    // a file path.
    for (const char *name : {"../x", "..\\x", "a/../../b", "x", "C:x", "con", "Upper", ""}) {
        EXPECT_FALSE(f_manager->GetIconPath(name, buffer, sizeof(buffer))) << name;
    }
    EXPECT_FALSE(f_manager->GetIconPath(nullptr, buffer, sizeof(buffer)));
    // The size of a std::string leaves out the terminator, so this buffer is one byte short and
    // the one below fits exactly.
    EXPECT_FALSE(f_manager->GetIconPath("good-pkg", buffer, path.size())); // no room for the terminator
    EXPECT_TRUE(f_manager->GetIconPath("good-pkg", buffer, path.size() + 1));

    // The address keeps the folder of the .deb and swaps the file name for "icon/" and the
    // package's picture. Without a slash there is no folder to keep, so "a_1.deb" is refused.
    EXPECT_TRUE(VxTolvaManager::MakeIconURL("http://h/pool/main/a_1.deb", "a", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "http://h/pool/main/icon/a.png");
    EXPECT_FALSE(VxTolvaManager::MakeIconURL("a_1.deb", "a", buffer, sizeof(buffer)));
    EXPECT_FALSE(VxTolvaManager::MakeIconURL("http://h/a_1.deb", "a", buffer, 14));
    EXPECT_FALSE(f_manager->AddIconToQueue("a", "ftp://h/a.png", path.c_str()));
    EXPECT_FALSE(f_manager->AddIconToQueue("a", nullptr, path.c_str()));
}

TEST_F(Icons, LoadsFilesAndAddressesIntoIconBitmaps)
{
    struct Case {
        std::string source;
        bool bitmap;
    };
    write_file(f_site.file("local.png"), png(64));
    write_file(f_site.file("local16.png"), png(32, 16));
    write_file(f_site.file("text.png"), "not a picture");
    write_file(f_site.file("huge.png"), png(65536, 8, true));
    const Case cases[] = {
        {f_site.file("local.png"), true}, {f_site.file("local16.png"), true}, {url("good.png"), true},
        {f_site.file("text.png"), false}, {f_site.file("huge.png"), false},   {f_site.file("none.png"), false},
        {url("missing.png"), false},
    };
    for (const Case &c : cases) {
        HBITMAP bitmap = f_manager->LoadIcon(c.source.c_str());
        EXPECT_EQ(bitmap != nullptr, c.bitmap) << c.source;
        if (bitmap != nullptr) {
            // Icons come out as 32 by 32 whatever the source: the 64-pixel pictures are scaled
            // down, and the 16-bit one already has that size.
            EXPECT_EQ(bitmap_size(bitmap).cx, 32) << c.source;
            EXPECT_EQ(bitmap_size(bitmap).cy, 32) << c.source;
            // A bitmap from LoadIcon() belongs to the caller, unlike one read from a table row.
            DeleteObject(bitmap);
        }
    }
    EXPECT_EQ(f_manager->LoadIcon(nullptr), nullptr);
}

TEST_F(Icons, DownloadsReplaceTheCacheOnlyWithPicturesAndHandOverTheOldBitmap)
{
    HBITMAP previous = CreateBitmap(4, 4, 1, 32, nullptr);
    ASSERT_NE(previous, nullptr);
    // There is no row for "no-row-pkg", which is downloaded below all the same.
    set_table({{"good-pkg", previous},
               {"sixteen-pkg", nullptr},
               {"text-pkg", nullptr},
               {"missing-pkg", nullptr},
               {"huge-pkg", nullptr}});
    // Icons of an earlier run.
    const std::string earlier = png(32);
    for (const char *name : {"text-pkg", "missing-pkg", "huge-pkg"}) {
        write_file(icon_path(name), earlier);
    }

    // Downloads run one at a time in this order, so the last reply comes after every other download.
    ASSERT_TRUE(f_manager->AddIconToQueue("text-pkg", url("text.png").c_str(), icon_path("text-pkg").c_str()));
    ASSERT_TRUE(f_manager->AddIconToQueue("missing-pkg", url("missing.png").c_str(), icon_path("missing-pkg").c_str()));
    ASSERT_TRUE(f_manager->AddIconToQueue("huge-pkg", url("huge.png").c_str(), icon_path("huge-pkg").c_str()));
    ASSERT_TRUE(f_manager->AddIconToQueue("no-row-pkg", url("good.png").c_str(), icon_path("no-row-pkg").c_str()));
    ASSERT_TRUE(f_manager->AddIconToQueue("sixteen-pkg", url("sixteen.png").c_str(), icon_path("sixteen-pkg").c_str()));
    ASSERT_TRUE(f_manager->AddIconToQueue("good-pkg", url("good.png").c_str(), icon_path("good-pkg").c_str()));
    f_manager->ProcessIconQueue();

    std::vector<IconRequest *> replies = icon_replies("good-pkg");
    // Six downloads give two replies: three bring no usable picture, and one has no row to update.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_STREQ(replies[0]->packageName, "sixteen-pkg");
    EXPECT_STREQ(replies[1]->packageName, "good-pkg");
    EXPECT_EQ(replies[1]->url, url("good.png"));
    EXPECT_EQ(replies[1]->localPath, icon_path("good-pkg"));
    // The row already holds the new bitmap when the reply is read, and both name the same handle.
    EXPECT_EQ(replies[1]->bitmap, row_icon("good-pkg"));
    EXPECT_EQ(replies[0]->bitmap, row_icon("sixteen-pkg"));
    EXPECT_EQ(bitmap_size(replies[1]->bitmap).cx, 32);
    // The row's earlier bitmap is still alive for the receiver, and goes with the record.
    EXPECT_EQ(replies[1]->oldBitmap, previous);
    EXPECT_EQ(GetObjectType(previous), static_cast<DWORD>(OBJ_BITMAP));
    for (IconRequest *reply : replies) {
        // Clearing the field first keeps FreeIconRequest() from touching the bitmap that the row
        // still shows. The old bitmap stays in the record and is deleted with it, as the object
        // type 0 below confirms.
        reply->bitmap = nullptr; // the row owns it
        VxTolvaManager::FreeIconRequest(reply);
    }
    EXPECT_EQ(GetObjectType(previous), 0u);

    // The cache keeps the file as downloaded, at 64 pixels, not the scaled icon.
    EXPECT_EQ(read_file(icon_path("good-pkg")), png(64));
    EXPECT_EQ(read_file(icon_path("no-row-pkg")), png(64)); // cached although no row wants it now
    for (const char *name : {"text-pkg", "missing-pkg", "huge-pkg"}) {
        EXPECT_EQ(read_file(icon_path(name)), earlier) << name;
        EXPECT_EQ(row_icon(name), nullptr) << name;
    }
    char folder[kVxTolvaManager_PathSize];
    ASSERT_TRUE(f_manager->GetIconFolder(folder, sizeof(folder)));
    // No temporary download may be left behind, whether it succeeded or failed.
    EXPECT_FALSE(vkFileExists((std::string(folder) + "*.download").c_str()));
}

// A picture that decodes while the process has no GDI room left (Windows' quota of 10,000 objects)
// gives no bitmap: the row keeps no icon, no reply is made, and the good picture is still cached.
TEST_F(Icons, WithoutRoomForBitmapsAnIconIsNone)
{
    set_table({{"good-pkg", nullptr}});
    std::vector<HBITMAP> hog;
    // The bound lies far above the usual quota and merely keeps the loop finite; it normally ends
    // at the first bitmap that cannot be created.
    for (int i = 0; i < 100000; ++i) {
        HBITMAP bitmap = CreateBitmap(1, 1, 1, 32, nullptr);
        if (bitmap == nullptr) {
            break;
        }
        hog.push_back(bitmap);
    }
    const bool full = hog.size() < 100000;
    if (full) {
        ASSERT_TRUE(f_manager->AddIconToQueue("good-pkg", url("good.png").c_str(), icon_path("good-pkg").c_str()));
        f_manager->ProcessIconQueue();
        // Waits up to ten seconds for the cached file. The extra half second after it leaves time
        // for the decoding and for a reply that should not come.
        for (int i = 0; i < 100 && !vkFileExists(icon_path("good-pkg").c_str()); ++i) {
            Sleep(100);
        }
        Sleep(500);
    }
    // The handles are given back before the skip and the checks, so the process has GDI room again
    // whichever way the test ends.
    for (HBITMAP bitmap : hog) {
        DeleteObject(bitmap);
    }
    if (!full) {
        GTEST_SKIP() << "the process never ran out of GDI objects";
    }
    EXPECT_EQ(read_file(icon_path("good-pkg")), png(64));
    EXPECT_EQ(row_icon("good-pkg"), nullptr);
    EXPECT_EQ(icon_replies("good-pkg", 300).size(), 0u);
    // The same cached file loads now that there is room, so the missing icon was due to the quota
    // and not to the picture.
    HBITMAP bitmap = f_manager->LoadIcon(icon_path("good-pkg").c_str());
    EXPECT_NE(bitmap, nullptr);
    DeleteObject(bitmap);
}

TEST_F(Icons, ClearingTheQueueDropsWaitingIcons)
{
    set_table({{"good-pkg", nullptr}});
    ASSERT_TRUE(f_manager->AddIconToQueue("good-pkg", url("good.png").c_str(), icon_path("good-pkg").c_str()));
    f_manager->ClearIconQueue();
    f_manager->ProcessIconQueue();
    // An absence cannot be waited for, so the test allows half a second in which a wrongly started
    // download could show itself.
    Sleep(500);
    EXPECT_FALSE(vkFileExists(icon_path("good-pkg").c_str()));
    EXPECT_EQ(row_icon("good-pkg"), nullptr);
}

std::vector<std::pair<std::string, std::string>> serial_override(const char *serial)
{
    return {{"TOLVA_MACHINE_SERIAL_OVERRIDE", serial}};
}

// The serial and the model filter read the synthetic SMBIOS value.
class MachineModel : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        test_support::delete_smbios_value();
        // Loading again after the delete drops the test's serial from memory too; otherwise it
        // would stay in force for later tests in this process.
        VkSmbiosTable::Load();
    }

    static void use_serial(const std::string &serial)
    {
        test_support::write_smbios_value(
            test_support::smbios_table(test_support::smbios_bios() + test_support::smbios_system_information(serial)));
        VkSmbiosTable::Load();
    }
};

TEST_F(MachineModel, SerialDecidesTheModelAndThePackagesAllowed)
{
    use_serial("ZX7Q123456");
    EXPECT_STREQ(VxTolvaManager::GetMachineSerial(), "ZX7Q123456");
    EXPECT_FALSE(VxTolvaManager::IsRunningOnFerrand());
    EXPECT_TRUE(VxTolvaManager::IsPackageAllowed("6, 7"));
    EXPECT_TRUE(VxTolvaManager::IsPackageAllowed("7"));
    EXPECT_FALSE(VxTolvaManager::IsPackageAllowed("6"));
    EXPECT_FALSE(VxTolvaManager::IsPackageAllowed("67"));
    // A package without a list is not tied to any model.
    EXPECT_TRUE(VxTolvaManager::IsPackageAllowed(nullptr));

    // The maker's letter may be lower case, and the third character, 6, is what makes this machine
    // a Ferrand.
    use_serial("zA6");
    EXPECT_TRUE(VxTolvaManager::IsRunningOnFerrand());

    // A serial of 64 zeros counts as blank. The manager answers with a ten-character serial in its
    // place, and the machine is treated as a Ferrand.
    use_serial(std::string(64, '0'));
    const char *blank = VxTolvaManager::GetMachineSerial();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(std::strlen(blank), 10u);
    EXPECT_TRUE(VxTolvaManager::IsRunningOnFerrand());
}

TEST_F(MachineModel, OverrideReplacesTheSerial)
{
    use_serial("ZX7Q123456");
    {
        // The override lasts for this block. The serial is worked out anew on each call, so the
        // last check sees the SMBIOS value again.
        test_support::environment_override ferrand(serial_override("ZQ6"));
        EXPECT_STREQ(VxTolvaManager::GetMachineSerial(), "ZQ6");
        EXPECT_TRUE(VxTolvaManager::IsRunningOnFerrand());
        EXPECT_FALSE(VxTolvaManager::IsPackageAllowed("7"));
    }
    {
        // The first letter is not the maker's, so the model filter does not apply: even a list
        // naming just model 1 is allowed, although the third character is 7.
        test_support::environment_override foreign(serial_override("QX7"));
        EXPECT_FALSE(VxTolvaManager::IsRunningOnFerrand());
        EXPECT_TRUE(VxTolvaManager::IsPackageAllowed("1"));
    }
    EXPECT_STREQ(VxTolvaManager::GetMachineSerial(), "ZX7Q123456");
}

TEST_F(MachineModel, WithoutSMBIOSDataEveryPackageIsAllowed)
{
    test_support::delete_smbios_value();
    VkSmbiosTable::Load();
    test_support::environment_override ferrand(serial_override("ZQ6"));
    EXPECT_EQ(VxTolvaManager::GetMachineSerial(), nullptr); // the override is not consulted either
    EXPECT_FALSE(VxTolvaManager::IsRunningOnFerrand());
    EXPECT_TRUE(VxTolvaManager::IsPackageAllowed("1"));
}

} // namespace
