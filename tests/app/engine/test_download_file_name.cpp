/*
 * Checks the file name that vkMakeDownloadFileName derives from a download address. Addresses go
 * through made, and the results are compared with literal names or with the hash name that
 * fallback rebuilds from vkHashString. The cases run from ordinary and hostile last parts, through
 * parts that leave no name, to names over the length limit.
 */
#include "app/engine/download_file_name.h"

#include <string>

#include <gtest/gtest.h>

#include "app/core/string_hash.h"
#include "tests/support/taken_text.h"

namespace
{

std::string made(const char *address)
{
    return test_support::taken(vkMakeDownloadFileName(address));
}

// The hash covers the whole address, not just its last part. The text is 9 characters plus 16
// zero-padded hex digits, 25 in all, so it fits the buffer with its terminator.
std::string fallback(const char *address)
{
    char text[32];
    std::snprintf(text, sizeof(text), "download-%016llx", static_cast<unsigned long long>(vkHashString(address)));
    return text;
}

TEST(DownloadFileName, NameComesFromTheLastPartOnly)
{
    // The query goes before the last slash is looked for, so "get?file=../../x.deb" gives "get".
    // Backslashes don't separate parts; they become underscores.
    const struct {
        const char *address;
        std::string expected;
    } cases[] = {
        {"http://repo.example/pool/main/zlib_1.2_win64.deb", "zlib_1.2_win64.deb"},
        {"http://repo.example/get?file=../../x.deb", "get"},
        {"http://repo.example/a.deb#frag", "a.deb"},
        {"http://repo.example/pool/..\\..\\..\\Windows\\evil.deb", ".._.._.._Windows_evil.deb"},
        {"http://repo.example/C:evil.deb", "C_evil.deb"},
        {"http://repo.example/a<b>c|d\"e*f.deb", "a_b_c_d_e_f.deb"},
        {"http://repo.example/tab\there.deb", "tab_here.deb"},
        {"http://repo.example/trailing.deb. . ", "trailing.deb"},
        {"http://repo.example/NUL.deb", "_NUL.deb"},
        {"http://repo.example/com3", "_com3"},
        {"http://repo.example/console.deb", "console.deb"},
        {"http://repo.example/caf\xc3\xa9.deb", "caf\xc3\xa9.deb"},
        {"plain-name.deb", "plain-name.deb"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(made(c.address), c.expected) << c.address;
    }
}

TEST(DownloadFileName, NamesThatCannotStandGetTheHashName)
{
    for (const char *address : {"http://repo.example/", "http://repo.example/..", "http://repo.example/.",
                                "http://repo.example/?x=1", "http://repo.example/ . "}) {
        EXPECT_EQ(made(address), fallback(address)) << address;
    }
    EXPECT_EQ(made(nullptr), "<null>");
}

TEST(DownloadFileName, LongNamesAreCutOnACharacterBoundary)
{
    std::string address = "http://repo.example/";
    // 300 bytes in all, well over the limit.
    for (int i = 0; i < 150; ++i) {
        address += "\xc3\xa9"; // two bytes each
    }
    const std::string name = made(address.c_str());
    EXPECT_EQ(name.size(), static_cast<std::size_t>(kDownloadFileName_MaxLength));
    EXPECT_EQ(name.substr(name.size() - 2), "\xc3\xa9");

    // A device name's prefix counts too: cut again, and again without trailing dots.
    const struct {
        std::string tail;
        std::string expected;
    } devices[] = {
        {"CON." + std::string(196, 'x'), "_CON." + std::string(195, 'x')},
        {"AUX." + std::string(194, 'x') + ".yy", "_AUX." + std::string(194, 'x')},
        {"NUL." + std::string(194, 'x') + "\xc3\xa9", "_NUL." + std::string(194, 'x')},
    };
    // The limit is 200 bytes. The AUX name has 201: cut to 200 it ends in ".y", the underscore
    // makes 201 again, the second cut leaves a trailing dot, and dropping that gives 199. In the
    // NUL name the second cut would split the last character, so both its bytes go.
    for (const auto &d : devices) {
        const std::string device = made(("http://repo.example/" + d.tail).c_str());
        EXPECT_EQ(device, d.expected) << d.tail;
        EXPECT_LE(device.size(), static_cast<std::size_t>(kDownloadFileName_MaxLength));
    }
}

} // namespace
