#include "package_library/database/package_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/installed_package.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::control_text;
using test_support::installed_package;
using test_support::record_installed_package;
using zodu_filename::uri_filename;

TEST(PackageStateTexts, EveryTextAnyCase)
{
    struct row {
        const char* text;
        package_state_t state;
    };
    const std::vector<row> rows = {
        {"not-installed", package_state_not_installed},
        {"Config-Files", package_state_config_files},
        {"installing", package_state_installing},
        {"Upgrading", package_state_upgrading},
        {"HALF-INSTALLED", package_state_half_installed},
        {"Unpacked", package_state_unpacked},
        {"Half-Configured", package_state_half_configured},
        {"INSTALLED", package_state_installed},
        {"Removing", package_state_removing},
        {"purging", package_state_purging},
        {"listing", package_state_listing},
        {"verifying", package_state_verifying},
        {"Ready", package_state_ready},
        {"unknown", package_state_unknown},
        {"installed-x", package_state_unknown},
        {"VxTolvaManager", package_state_unknown},
        {"", package_state_unknown},
        {"İnstalled", package_state_unknown},
    };
    for (const row& r : rows) {
        EXPECT_EQ(package_state_from_text(r.text), r.state) << r.text;
    }
}

class PackageStates : public test_support::database_test {};

TEST_F(PackageStates, StatesOfNamesAndFiles)
{
    record_installed_package(admin(), {"foo", "INSTALLED"});
    record_installed_package(admin(), {"odd", "installed-x"});
    record_installed_package(admin(), {"nostatus", "x"});
    test_support::write_file(admin() + "/nostatus/zodu-status", "X-Other: 1\n");

    EXPECT_EQ(f_db.package_state(uri_filename("foo")), package_state_installed);
    EXPECT_EQ(f_db.package_state(uri_filename("odd")), package_state_unknown);
    EXPECT_EQ(f_db.package_state(uri_filename("core")), package_state_ready);
    // A package file never loaded is no package; a bare name without folder fails, leniently unknown.
    EXPECT_EQ(f_db.package_state(uri_filename(f_dir.file("never_1.0_all.deb"))), package_state_no_package);
    EXPECT_ANY_THROW(f_db.package_state(uri_filename("missing")));
    EXPECT_EQ(f_db.package_state_or_unknown(uri_filename("missing")), package_state_unknown);
    EXPECT_THROW(f_db.package_state(uri_filename("nostatus")), zodu_field::zodu_field_exception_undefined);
    EXPECT_EQ(f_db.package_state_or_unknown(uri_filename("nostatus")), package_state_unknown);

    EXPECT_EQ(f_db.package_state_with_fallback("missing", nullptr), package_state_unknown);
    EXPECT_EQ(f_db.package_state_with_fallback("missing", "foo"), package_state_installed);
    EXPECT_EQ(f_db.package_state_with_fallback("core", "foo"), package_state_ready);
    EXPECT_EQ(f_db.package_state_with_fallback("odd", "C:/never_1.0_all.deb"), package_state_no_package);
}

TEST_F(PackageStates, FieldsComeFromControlBeforeStatus)
{
    installed_package installed("foo");
    installed.control = control_text("foo", "1.0", "Essential: yes\nSection: utils\n");
    installed.extra_status = "Section: other\nX-Selection: hold\nX-Flag: on\n";
    record_installed_package(admin(), installed);
    const uri_filename foo("foo");
    EXPECT_THROW(f_db.package_has_field(foo, "Section"), didize::didize_exception_undefined);
    f_db.load_package(foo, false);
    EXPECT_TRUE(f_db.package_has_field(foo, "section"));
    EXPECT_EQ(f_db.package_field_value(foo, "Section"), "utils");
    EXPECT_EQ(f_db.package_field_value(foo, "X-Status"), "Installed");
    EXPECT_EQ(f_db.package_field_value(foo, "X-Selection"), "hold");
    EXPECT_TRUE(f_db.package_field_is_true(foo, "Essential"));
    EXPECT_TRUE(f_db.package_field_is_true(foo, "X-Flag"));
    EXPECT_FALSE(f_db.package_has_field(foo, "Homepage"));
    EXPECT_THROW(f_db.package_field_value(foo, "Homepage"), zodu_field::zodu_field_exception_undefined);
    EXPECT_TRUE(f_db.package_matches_condition(foo, ""));
}

TEST_F(PackageStates, SetFieldSavesTheWholeStatusFile)
{
    installed_package installed("foo", "Unpacked");
    installed.extra_status = "X-Install-Date: then\n";
    record_installed_package(admin(), installed);
    const uri_filename foo("foo");
    f_db.load_package(foo, false);
    f_db.set_field(foo, "X-Status", "Half-Configured", false);
    EXPECT_EQ(f_db.package_state(foo), package_state_half_configured);
    EXPECT_EQ(test_support::read_file(admin() + "/foo/zodu-status"), "X-Status: Unpacked\nX-Install-Date: then\n");
    f_db.set_field_number(foo, "X-Count", 42, true);
    const std::string saved = test_support::read_file(admin() + "/foo/zodu-status");
    for (const char* line : {"X-Status: Half-Configured\n", "X-Install-Date: then\n", "X-Count: 42\n"}) {
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
    }
    f_db.load_package(foo, true);
    EXPECT_EQ(f_db.package_state(foo), package_state_half_configured);
    EXPECT_EQ(f_db.package_field_value(foo, "X-Count"), "42");
    EXPECT_THROW(f_db.set_field(uri_filename("bar"), "X-Status", "Installed", true),
                 didize::didize_exception_undefined);
}

} // namespace
