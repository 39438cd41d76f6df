/*
 * Checks the localized texts of VxEnvironment: durations, byte sizes, strings by id, message boxes
 * and the choice of language. The fixture's init and cleanup surround each of its tests, because
 * the texts can be had only between the two. The English tests compare exact wording in the test's
 * own process. Other languages need a process started under another locale, so
 * StringTablesByLocale runs this same program once per locale through the Linux shell, with a
 * filter that picks InChildLocale, and judges each child by its exit code and output.
 */
#include "app/core/vx_environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/core/log_files.h"
#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/temp_dir.h"

namespace
{

// Gives every test a freshly initialized environment. cleanup must bear being called twice, since
// TwoSlots calls it before TearDown does.
class Environment : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(VxEnvironment::init()); }
    void TearDown() override { VxEnvironment::cleanup(); }
};

// The size passed on is in bytes, not characters. The buffer starts as zeros, so a call that
// writes nothing comes back as an empty string.
std::string duration(std::uint32_t seconds, bool approximate)
{
    wchar_t buffer[64] = {};
    VxEnvironment::FormatDuration(seconds, buffer, sizeof(buffer), approximate);
    return libutf8::wide_to_utf8(buffer);
}

std::string byte_size(std::int64_t bytes)
{
    wchar_t buffer[64] = {};
    VxEnvironment::FormatByteSize(bytes, buffer, sizeof(buffer));
    return libutf8::wide_to_utf8(buffer);
}

TEST_F(Environment, EnglishDurations)
{
    struct Case {
        std::uint32_t seconds;
        bool approximate;
        const char *text;
    };
    // The largest unit that fits is used and the rest is dropped: 86399 seconds is 23.99 hours and
    // gives 23, and 4294967295 / 86400 gives 49710 days. The approximate flag changes only the
    // cases under a minute here: up to 5 gives 5, 7 and 10 give 10, and 11 already reads as less
    // than a minute.
    const Case cases[] = {
        {86399, false, "23 hours"},
        {86400, false, "1 day"},
        {172800, true, "2 days"},
        {3600, false, "1 hour"},
        {7199, false, "1 hour"},
        {7200, false, "2 hours"},
        {119, false, "About a minute"},
        {60, true, "About a minute"},
        {120, false, "2 minutes"},
        {45, true, "Less than a minute"},
        {11, true, "Less than a minute"},
        {10, true, "About 10 seconds"},
        {7, true, "About 10 seconds"},
        {5, true, "About 5 seconds"},
        {0, true, "About 5 seconds"},
        {1, false, "1 seconds"},
        {0, false, "0 seconds"},
        {59, false, "59 seconds"},
        {0xffffffffu, false, "49710 days"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(duration(c.seconds, c.approximate), c.text) << c.seconds << " " << c.approximate;
    }
}

TEST_F(Environment, EnglishByteSizes)
{
    struct Case {
        std::int64_t bytes;
        const char *text;
    };
    // Units step by 1000, not 1024. The unit is chosen before rounding: 999999999 is below a GB,
    // so it is shown in MB, where 999.999999 rounds to 1000.00. A negative size keeps its sign and
    // stays in Bytes.
    const Case cases[] = {{0, "0.00 Bytes"},          {999, "999.00 Bytes"},     {1000, "1.00 kB"},
                          {1234567, "1.23 MB"},       {999999999, "1000.00 MB"}, {5000000000, "5.00 GB"},
                          {3000000000000, "3.00 TB"}, {-5, "-5.00 Bytes"}};
    for (const Case &c : cases) {
        EXPECT_EQ(byte_size(c.bytes), c.text) << c.bytes;
    }
    // Nothing for a null buffer or a size of 0; a buffer too small for the text is left alone.
    VxEnvironment::FormatByteSize(1, nullptr, 64);
    // Four wide characters take 8 bytes on Windows, while "1.23 MB" needs 8 characters with its
    // terminator, or 16 bytes. The "x" shows whether anything was written.
    wchar_t small[4] = {L'x', 0, 0, 0};
    VxEnvironment::FormatByteSize(1, small, 0);
    VxEnvironment::FormatByteSize(1234567, small, sizeof(small));
    EXPECT_EQ(std::wstring(small), L"x");
    VxEnvironment::FormatDuration(5, small, sizeof(small), false);
    EXPECT_EQ(std::wstring(small), L"x");
}

TEST_F(Environment, TwoSlots)
{
    // GetString returns a pointer into one of two shared slots used in turn, so a text lasts only
    // until the second call after it. A caller who needs it longer must copy it.
    const char *first = VxEnvironment::GetString(kVxEnvironment_Days, 3);
    const char *second = VxEnvironment::GetString(kVxEnvironment_Bytes, L"12");
    EXPECT_STREQ(first, "3 days");
    EXPECT_STREQ(second, "12 Bytes");
    const char *third = VxEnvironment::GetString(kVxEnvironment_LessThanAMinute);
    EXPECT_EQ(third, first); // the third text takes the first one's slot
    EXPECT_STREQ(first, "Less than a minute");
    EXPECT_STREQ(second, "12 Bytes");
    EXPECT_STREQ(VxEnvironment::GetString(4242), ""); // no such text

    // A text too long for a slot becomes empty, never overruns it.
    std::wstring huge(kVxEnvironment_SlotSize + 10, L'a');
    // An overlong text gives an empty string, the same answer as an unknown id.
    EXPECT_STREQ(VxEnvironment::GetString(kVxEnvironment_Bytes, huge.c_str()), "");

    wchar_t buffer[32] = {L'u', L'n', 0};
    // Unlike GetString, an unknown id leaves the caller's buffer as it was; only the returned 0
    // tells of the failure.
    EXPECT_EQ(VxEnvironment::GetStringW(4242, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::wstring(buffer), L"un");
    // The result is the length without the terminator: "5 hours" has 7 characters.
    EXPECT_EQ(VxEnvironment::GetStringW(kVxEnvironment_Hours, buffer, sizeof(buffer), 5), 7);
    EXPECT_EQ(std::wstring(buffer), L"5 hours");

    VxEnvironment::cleanup();
    // After cleanup the answer is null, not the empty string given for an unknown id, so the two
    // cases can be told apart.
    EXPECT_EQ(VxEnvironment::GetString(kVxEnvironment_Days, 3), nullptr);
}

TEST_F(Environment, MessageBoxes)
{
    test_support::fake_app_services services(false);
    services.set_message_box_answer(IDNO);
    // The caption's id comes before the text's id, the reverse of the order in the Windows
    // MessageBox call.
    EXPECT_EQ(VxEnvironment::LocalizedMessageBox(nullptr, kVxEnvironment_AboutAMinute, kVxEnvironment_LessThanAMinute,
                                                 MB_YESNO),
              IDNO);
    ASSERT_EQ(services.message_boxes().size(), 1u);
    EXPECT_EQ(services.message_boxes()[0].caption, "About a minute");
    EXPECT_EQ(services.message_boxes()[0].text, "Less than a minute");
    EXPECT_EQ(services.message_boxes()[0].flags, static_cast<UINT>(MB_YESNO));

    // In command-line mode the box is only logged, and the question counts as answered Yes.
    services.set_command_line_mode(true);
    // The answer is IDYES even though this box has OK and Cancel buttons and the fake is still set
    // to answer IDNO. The count of boxes stays at 1, so the fake was not asked.
    EXPECT_EQ(VxEnvironment::LocalizedMessageBox(nullptr, kVxEnvironment_AboutAMinute, kVxEnvironment_LessThanAMinute,
                                                 MB_OKCANCEL),
              IDYES);
    EXPECT_EQ(services.message_boxes().size(), 1u);
    // The log is closed before it is read back, so that the line is looked for in a finished file.
    vkCloseMainLog();
    char log[kVkLog_PathSize];
    ASSERT_TRUE(vkGetLogFilePath("Parcelry", "VorlexParcelry.log", log, sizeof(log)));
    EXPECT_NE(test_support::read_file(log).find("Tolva: About a minute - Less than a minute\r\n"), std::string::npos);
}

// Runs in a child with LANG and LC_ALL set to PARCELRY_LOCALE: what a user of that locale sees.
TEST_F(Environment, InChildLocale)
{
    // In an ordinary run of the whole program the variable is not set, and the test skips itself.
    const char *locale = std::getenv("PARCELRY_LOCALE");
    if (locale == nullptr) {
        GTEST_SKIP() << "run by Languages";
    }
    struct Expected {
        const char *locale;
        int index;
        const char *name;
        const char *language;
        const char *bytes;
        const char *minutes;
        const char *approximate;
    };
    // Index 0 is English and also serves a language without its own table, such as German, whose
    // language name is still "de". The locale name does not follow the index: Spanish and Turkish
    // report en-US, and only Chinese has its own.
    static const Expected table[] = {
        {"C.UTF-8", 0, "en-US", "en", "0.00 Bytes", "2 minutes", "About a minute"},
        {"es_ES.UTF-8", 1, "en-US", "es", "0.00 Byte", "2 minutos", "Aproximadamente un minuto"},
        {"es_MX.UTF-8", 1, "en-US", "es", "0.00 Byte", "2 minutos", "Aproximadamente un minuto"},
        {"tr_TR.UTF-8", 3, "en-US", "tr", "0.00 Bayt", "2 dakika", "Yakla\xC5\x9F\xC4\xB1k bir dakika"},
        {"zh_CN.UTF-8", 2, "zh-CN", "zh", "0.00 \xE5\xAD\x97\xE8\x8A\x82", "2 \xE5\x88\x86\xE9\x92\x9F",
         "\xE5\xA4\xA7\xE7\xBA\xA6\xE4\xB8\x80\xE5\x88\x86\xE9\x92\x9F"},
        {"de_DE.UTF-8", 0, "en-US", "de", "0.00 Bytes", "2 minutes", "About a minute"},
    };
    for (const Expected &e : table) {
        if (std::strcmp(e.locale, locale) != 0) {
            continue;
        }
        EXPECT_EQ(VxEnvironment::GetLanguageIndex(), e.index);
        // Asked a second time to see that a repeated call gives the same index.
        EXPECT_EQ(VxEnvironment::GetLanguageIndex(), e.index);
        EXPECT_STREQ(VxEnvironment::GetLocaleName(), e.name);
        char language[16];
        EXPECT_STREQ(VxEnvironment::GetLanguageName(language, sizeof(language)), e.language);
        EXPECT_EQ(byte_size(0), e.bytes);
        // 150 seconds is two and a half minutes, and the half is dropped.
        EXPECT_EQ(duration(150, false), e.minutes);
        EXPECT_STREQ(VxEnvironment::GetString(kVxEnvironment_AboutAMinute), e.approximate);
        return;
    }
    // Reached only when no row matches, so a locale added to the list in StringTablesByLocale
    // needs a row in this table too.
    FAIL() << "no expectations for " << locale;
}

// Wine takes a process's locale from LANG and LC_ALL of the Linux process, which a Windows child does not
// get from its parent's environment: the child is started through the Linux shell.
test_support::process_result run_in_locale(const std::string &locale)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    const std::string prefix = build != nullptr ? std::string(build) + "/wine" : std::string();
    // LC_ALL outranks LANG and the single LC_ variables, so settings inherited from the calling
    // shell cannot change the child's locale. The filter also keeps the child from running
    // StringTablesByLocale and starting children of its own.
    return test_support::run_host_shell("cd / && LANG=" + locale + " LC_ALL=" + locale + " PARCELRY_LOCALE=" + locale +
                                        " WINEDEBUG=-all WINEPREFIX='" + prefix + "' /usr/bin/wine '" +
                                        test_support::linux_path(test_support::self_path()) +
                                        "' --gtest_filter=Environment.InChildLocale");
}

TEST(Languages, StringTablesByLocale)
{
    // run_in_locale would go on with an empty Wine prefix if this were not set, so the test stops
    // here.
    ASSERT_NE(std::getenv("PARCELRY_BUILD_DIR"), nullptr);
    for (const char *locale : {"C.UTF-8", "es_ES.UTF-8", "es_MX.UTF-8", "tr_TR.UTF-8", "zh_CN.UTF-8", "de_DE.UTF-8"}) {
        const auto run = run_in_locale(locale);
        EXPECT_EQ(run.exit_code, 0) << locale << "\n" << run.output;
        // The exit code is not enough: googletest also returns 0 when the test was skipped or the
        // filter matched nothing. Only a count of 1 passed shows that the expectations were
        // checked.
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << locale << "\n" << run.output;
    }
}

} // namespace
