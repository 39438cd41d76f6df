/*
 * Checks the fakes that stand in for the application's services. Constructing one registers it
 * with the global vkGet functions and destroying it takes it out again, so the tests keep their
 * fakes in local scopes. Strings returned as blocks go through taken(), which frees them, while
 * null results are compared directly.
 */
#include "tests/support/fake_app_services.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/taken_text.h"

namespace {

using test_support::taken;

TEST(FakeAppServices, RegistersForItsLifetime)
{
    // Holds only while no other fake is alive in the process.
    EXPECT_EQ(vkGetAppServices(), nullptr);
    EXPECT_FALSE(vkIsCommandLineMode());
    {
        test_support::fake_app_services app(true);
        test_support::fake_ui_services ui;
        EXPECT_EQ(vkGetAppServices(), &app);
        // One object answers for two interfaces here, and the ui object does the same below.
        EXPECT_EQ(vkGetRunServices(), &app);
        EXPECT_EQ(vkGetUIServices(), &ui);
        EXPECT_EQ(vkGetViewHost(), &ui);
        EXPECT_TRUE(vkIsCommandLineMode());
        app.set_command_line_mode(false);
        EXPECT_FALSE(vkIsCommandLineMode());
    }
    // Both fakes were destroyed at the end of the block, so all four getters are back to null.
    EXPECT_EQ(vkGetAppServices(), nullptr);
    EXPECT_EQ(vkGetRunServices(), nullptr);
    EXPECT_EQ(vkGetUIServices(), nullptr);
    EXPECT_EQ(vkGetViewHost(), nullptr);
}

TEST(FakeAppServices, PathsAndMessageBoxes)
{
    test_support::fake_app_services app;
    const std::string temp = app.GetTempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    // The folder already ends in a backslash, so the name is appended without another separator.
    EXPECT_EQ(taken(app.MakeTempPath("p.deb")), temp + "p.deb");
    EXPECT_EQ(app.MakeTempPath(nullptr), nullptr);
    const std::string folder = taken(app.GetModuleDirectory());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(taken(app.GetModulePath()).substr(0, folder.size()), folder);
    // Null until a test sets a path.
    EXPECT_EQ(app.GetAppRegistryPath(), nullptr);
    app.set_registry_path("C:\\Program Files\\Vorlex\\");
    EXPECT_EQ(taken(app.GetAppRegistryPath()), "C:\\Program Files\\Vorlex\\");

    app.set_message_box_answer(IDYES);
    // The fake returns the answer set beforehand and records the call, so caption and flags can be
    // read back.
    EXPECT_EQ(app.MessageBoxUTF8(nullptr, "Are you sure?", "Uninstall", MB_YESNO), IDYES);
    ASSERT_EQ(app.message_boxes().size(), 1u);
    EXPECT_EQ(app.message_boxes()[0].caption, "Uninstall");
    EXPECT_EQ(app.message_boxes()[0].flags, static_cast<UINT>(MB_YESNO));
}

TEST(FakeUIServices, SourceLineToURL)
{
    test_support::fake_ui_services ui;
    const std::pair<const char*, const char*> cases[] = {
        {"zodu http://repo.example/pool stable", "http://repo.example/pool/stable"},
        {"zodu C:\\repos\\local  downloads", "C:/repos/local/downloads"},
        {"zodu plain", "plain"},
        {"zodu ", ""},
    };
    for (const auto& [line, url] : cases) {
        EXPECT_EQ(taken(ui.SourceLineToURL(line)), url) << line;
    }
    // Without the space after the first word the result is null, whereas "zodu " above gives an
    // empty string.
    EXPECT_EQ(ui.SourceLineToURL("zodu"), nullptr);
    EXPECT_EQ(ui.SourceLineToURL(nullptr), nullptr);
}

} // namespace
