/*
 * Throws the library's exception kinds and checks which handlers catch them and what code and
 * message arrive. A table pairs each listed kind with its expected code and a function that throws
 * it, so one loop can test unrelated types through their common base. Further tests cover the
 * borders between families, copying, and the controlled pointer, whose errors stay outside the
 * library's hierarchy.
 */
#include "package_library/foundation/zodu_exception.h"

#include <functional>

#include <gtest/gtest.h>

#include "package_library/foundation/controlled_vars.h"

namespace {

// One exception kind to check. The function object hides the concrete type, which lets rows for
// different kinds share one vector.
struct kind_row {
    const char* name;
    std::int32_t code;
    std::function<void()> thrower;
};

// The kind has to be named as a template argument, since nothing in the parameters reveals it. It
// must be constructible from a std::string.
template <class Kind> kind_row row(const char* name, std::int32_t code)
{
    // The lambda keeps a copy of the pointer, not of the characters, so name must outlive the row.
    // The string literals in the table do.
    return {name, code, [name] { throw Kind(std::string("thrown ") + name); }};
}

const std::vector<kind_row>& every_kind()
{
    // Built on the first call and kept, so the returned reference stays valid. Codes are not
    // unique: several kinds of one family can share one, as the three with 1000 do, so a code
    // alone does not identify a kind. A new kind needs its row here to be tested.
    static const std::vector<kind_row> rows = {
        row<memfile::memfile_exception_parameter>("memfile_exception_parameter", 1000),
        row<memfile::memfile_exception_compatibility>("memfile_exception_compatibility", 1000),
        row<memfile::memfile_exception_invalid>("memfile_exception_invalid", 1000),
        row<memfile::memfile_exception_canceled>("memfile_exception_canceled", 1001),
        row<memfile::memfile_exception_undefined>("memfile_exception_undefined", 1002),
        row<memfile::memfile_exception_io>("memfile_exception_io", 1003),
        row<didize::didize_exception_invalid>("didize_exception_invalid", 1004),
        row<didize::didize_exception_compatibility>("didize_exception_compatibility", 1004),
        row<didize::didize_exception_parameter>("didize_exception_parameter", 1004),
        row<didize::didize_exception_stop>("didize_exception_stop", 1006),
        row<didize::didize_exception_undefined>("didize_exception_undefined", 1007),
        row<didize::didize_exception_io>("didize_exception_io", 1008),
        row<didize::didize_exception_locked>("didize_exception_locked", 1009),
        row<zodu_architecture::zodu_architecture_exception_invalid>("zodu_architecture_exception_invalid", 1011),
        row<zodu_control::zodu_control_exception_invalid>("zodu_control_exception_invalid", 1013),
        row<zodu_dependencies::zodu_dependencies_exception_invalid>("zodu_dependencies_exception_invalid", 1014),
        row<zodu_field::zodu_field_exception_invalid>("zodu_field_exception_invalid", 1015),
        row<zodu_field::zodu_field_exception_undefined>("zodu_field_exception_undefined", 1016),
        row<zodu_field::zodu_field_exception_cyclic>("zodu_field_exception_cyclic", 1017),
        row<zodu_filename::zodu_filename_exception_parameter>("zodu_filename_exception_parameter", 1018),
        row<zodu_filename::zodu_filename_exception_compatibility>("zodu_filename_exception_compatibility", 1018),
        row<zodu_filename::zodu_filename_exception_io>("zodu_filename_exception_io", 1019),
        row<zodu_output::zodu_output_exception_format>("zodu_output_exception_format", 1020),
        row<zodu_output::zodu_output_exception_parameter>("zodu_output_exception_parameter", 1020),
        row<zodu_util::zodu_util_exception_invalid>("zodu_util_exception_invalid", 1021),
        row<libutf8::libutf8_exception_decoding>("libutf8_exception_decoding", 0),
    };
    return rows;
}

TEST(ZoduException, EveryKindIsCaughtAsZoduExceptionWithItsCode)
{
    for (const auto& r : every_kind()) {
        try {
            r.thrower();
            // Reached when the thrower returns normally; without it a kind that is not thrown
            // would pass unnoticed.
            ADD_FAILURE() << r.name << " not thrown";
        } catch (const zodu_exception& e) {
            EXPECT_EQ(e.code(), r.code) << r.name;
            EXPECT_EQ(std::string(e.what()), std::string("thrown ") + r.name);
        }
    }
}

// A family base must catch its own kinds and let those of another family through.
TEST(ZoduException, FamilyBaseCatchesItsOwnKindsOnly)
{
    EXPECT_THROW(throw memfile::memfile_exception_canceled("HTTP read canceled."), memfile::memfile_exception);
    bool caught_by_other_family = false;
    try {
        // The inner handler belongs to the wrong family. If it matched, it would swallow the
        // exception and set the flag; otherwise the exception goes on to the outer handler, which
        // checks the code 1006.
        try {
            throw didize::didize_exception_stop("external interrupt point triggered");
        } catch (const memfile::memfile_exception&) {
            caught_by_other_family = true;
        }
    } catch (const didize::didize_exception& e) {
        EXPECT_EQ(e.code(), 1006);
    }
    EXPECT_FALSE(caught_by_other_family);
}

TEST(ZoduException, CopyKeepsMessageAndCode)
{
    const didize::didize_exception_locked original("database is locked");
    const didize::didize_exception_locked copy(original);
    EXPECT_STREQ(copy.what(), "database is locked");
    EXPECT_EQ(copy.code(), 1009);
    // The code can also be read from the type, without an object.
    EXPECT_EQ(didize::didize_exception_locked::kCode, 1009);
}

TEST(ZoduException, OutsideFamiliesAreStandardButNotZodu)
{
    bool reached_std = false;
    try {
        // The inner handler comes first, so an error derived from zodu_exception would stop there
        // and be reported. It must pass on to the std::logic_error handler.
        try {
            controlled_vars::controlled_ptr<int> p;
            (void)*p;
        } catch (const zodu_exception&) {
            ADD_FAILURE() << "a controlled pointer error is not a library kind";
        }
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "dereferencing a null pointer");
        reached_std = true;
    }
    // Fails if the dereference threw nothing, a case in which neither handler runs.
    EXPECT_TRUE(reached_std);
}

// A null pointer may be held and tested freely; the error comes when get() needs a target. raw()
// returns null without throwing. The pointer does not own its target, here a local variable, so
// reset() must not delete it.
TEST(ControlledPtr, TestsOnUseOnly)
{
    controlled_vars::controlled_ptr<int> p;
    EXPECT_TRUE(p.is_null());
    EXPECT_FALSE(p);
    EXPECT_THROW(p.get(), controlled_vars::controlled_vars_error_null_pointer);
    int value = 7;
    p = &value;
    EXPECT_EQ(*p, 7);
    EXPECT_EQ(p.get(), &value);
    p.reset();
    EXPECT_EQ(p.raw(), nullptr);
}

} // namespace
