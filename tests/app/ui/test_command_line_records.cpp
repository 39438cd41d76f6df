// The listing records and the icacls lines of the command line, as texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/core_memory.h"
#include "app/ui/package_record_text.h"

namespace
{

// The copy comes from vkDuplicateString and belongs to the caller: it is released with vkFree, or
// along with the record that holds it.
char *text(const char *value)
{
    return vkDuplicateString(value);
}

// A row with every field set.
struct full_row {
    full_row()
    {
        // Zeroed before the assignments, so a member not set below is null or 0 instead of
        // indeterminate when the record is formatted and freed.
        std::memset(&row, 0, sizeof(row));
        row.package = text("beta");
        row.packageName = text("Beta Tool");
        row.packagePath = text("http://127.0.0.1:28613/repo/beta_2.0_all.deb");
        row.group = text("Tools");
        row.vendor = text("vorlex");
        row.version = text("2.0");
        row.baseVersion = text("1.0");
        row.appLocale = text("en-US");
        row.conflicts = text("\"gamma\"");
        row.releaseNotesUrl = text("http://127.0.0.1/notes");
        row.launchTarget = text("C:\\Tools\\beta.exe");
        row.launchArgs = text("-x");
        row.updateAvailable = text("2.1");
        row.delta = text("beta-2-vxdelta");
        // The top byte is zero on purpose: the listing prints 0xab12cdef345678, which shows that
        // the hash is not padded to 16 digits.
        row.hash = 0x00ab12cdef345678ull;
        row.hidden = 1;
        row.installed = 1;
        row.disablePreflight = 0;
        // The version condition is there to be dropped: the listing shows this list as
        // "alpha,gamma", names only, joined by a comma without a blank.
        row.depends = VxPackageRecords::ParseDependsList("alpha (>= 1.0), gamma");
        row.description = text("A \"beta\" tool");
        row.errorMapFile = text("errors.map");
        row.progressLogFile = text("progress.log");
        row.modalInstall = 1;
        row.bundlePart = text("suite");
        row.installSize = text("1234");
    }
    // Releases what the constructor allocated. A copied full_row would hold the same pointers and
    // pass them here a second time, so use it in place.
    ~full_row() { VxPackageRecords::FreePackageInfoRecord(&row); }
    PackageInfoRecord row;
};

TEST(CommandLineRecords, EveryKeyInOrder)
{
    full_row r;
    // Texts stand between the quotes exactly as stored: the inner quotes of conflicts and
    // description and the backslashes of launchTarget get no escape. The true argument ends the
    // record with "},".
    EXPECT_EQ(vkFormatPackageRecord(r.row, true),
              "{\n"
              "    \"package\" : \"beta\",\n"
              "    \"packageName\" : \"Beta Tool\",\n"
              "    \"packagePath\" : \"http://127.0.0.1:28613/repo/beta_2.0_all.deb\",\n"
              "    \"group\" : \"Tools\",\n"
              "    \"vendor\" : \"vorlex\",\n"
              "    \"version\" : \"2.0\",\n"
              "    \"baseVersion\" : \"1.0\",\n"
              "    \"appLocale\" : \"en-US\",\n"
              "    \"conflicts\" : \"\"gamma\"\",\n"
              "    \"releaseNotesUrl\" : \"http://127.0.0.1/notes\",\n"
              "    \"launchTarget\" : \"C:\\Tools\\beta.exe\",\n"
              "    \"launchArgs\" : \"-x\",\n"
              "    \"updateAvailable\" : \"2.1\",\n"
              "    \"delta\" : \"beta-2-vxdelta\",\n"
              "    \"hash\" : 0xab12cdef345678,\n"
              "    \"hidden\" : 1,\n"
              "    \"installed\" : 1,\n"
              "    \"disablePreflight\" : 0,\n"
              "    \"depends\" : \"alpha,gamma\",\n"
              "    \"description\" : \"A \"beta\" tool\",\n"
              "    \"errorMapFile\" : \"errors.map\",\n"
              "    \"progressLogFile\" : \"progress.log\",\n"
              "    \"modalInstall\" : 1,\n"
              "    \"bundlePart\" : \"suite\",\n"
              "    \"installSize\" : \"1234\",\n"
              "},\n");
}

TEST(CommandLineRecords, MissingTextsAndTheLastRecord)
{
    PackageInfoRecord row;
    std::memset(&row, 0, sizeof(row));
    const std::string record = vkFormatPackageRecord(row, false);
    EXPECT_NE(record.find("    \"package\" : \"(null)\",\n"), std::string::npos);
    EXPECT_NE(record.find("    \"depends\" : \"(null)\",\n"), std::string::npos);
    EXPECT_NE(record.find("    \"hash\" : 0x0,\n"), std::string::npos);
    EXPECT_NE(record.find("    \"installed\" : 0,\n"), std::string::npos);
    // With false the closing brace has no comma, while the last field, a text, keeps its own.
    EXPECT_EQ(record.substr(record.size() - 5), "\",\n}\n");
    // One line for each of the 25 keys plus the two brace lines: a null or zero field is still
    // printed, so a new key changes this count.
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 27);
}

TEST(CommandLineRecords, EmptyDependsListAndLongTextsWhole)
{
    PackageInfoRecord row;
    std::memset(&row, 0, sizeof(row));
    // This list lives on the stack, so the record must not go to FreePackageInfoRecord; only
    // description is freed, by hand.
    VkDynaArray<DependsEntry> none;
    row.depends = &none;
    // Long enough to show a cut if the formatter used a fixed buffer of a few kilobytes.
    const std::string description(10000, 'd');
    row.description = text(description.c_str());
    const std::string record = vkFormatPackageRecord(row, false);
    vkFree(row.description);
    EXPECT_NE(record.find("    \"depends\" : \"\",\n"), std::string::npos);
    EXPECT_NE(record.find("    \"description\" : \"" + description + "\",\n"), std::string::npos);
}

TEST(CommandLineRecords, PackageFileLines)
{
    // S-1-5-32-545 is the built-in Users group, whose name varies with the Windows language while
    // its SID does not. The quotes hold the path together at its blank.
    EXPECT_EQ(vkFormatPackageFileLine("C:\\Program Files\\a.exe", true),
              "icacls \"C:\\Program Files\\a.exe\" /grant \"*S-1-5-32-545:RX\" /C\n");
    EXPECT_EQ(vkFormatPackageFileLine("C:\\a.exe", false), "C:\\a.exe\n");
}

} // namespace
