// The own checks of the fields that name and describe a package: Package, Provides, Sub-Packages,
// Source, Architecture, Essential, DM-Upload-Allowed, Build-Number and Standards-Version.
#include <algorithm>
#include <cstdint>
#include <set>

#include "package_library/foundation/ascii_digits.h"
#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/metadata/architecture.h"
#include "package_library/metadata/control_fields.h"
#include "package_library/metadata/control_fields_frame.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_control {

using namespace field_checks;

namespace {

using ascii_digits::is_digit;
using text_spaces::is_space;

// The state of the field's file as a control-file state, or null for any other state.
const control_file::control_file_state_t* control_state_of(const zodu_field::field_file::field_t& field)
{
    // A pointer cast gives null on a mismatch instead of throwing, so callers test the result
    // first. The pointer owns nothing.
    return dynamic_cast<const control_file::control_file_state_t*>(field.owner().state().get());
}

// The first number of a standards version: blanks, three or four numbers joined by single dots,
// blanks; throws zodu_control_exception_invalid "invalid standards version" for any other text.
std::int64_t standards_major_version(const std::string& value)
{
    // Built once because three places below throw it; the callers see the same message for each
    // kind of malformed text.
    const zodu_control_exception_invalid invalid("invalid standards version");
    std::size_t pos = 0;
    while (pos < value.size() && is_space(value[pos])) {
        ++pos;
    }
    std::int64_t major = 0;
    int count = 0;
    for (;;) {
        // Every number must start with a digit here, which refuses an empty value, a doubled dot
        // as in "3..9" and a final dot as in "3.9.".
        if (pos >= value.size() || !is_digit(value[pos])) {
            throw invalid;
        }
        std::int64_t number = 0;
        while (pos < value.size() && is_digit(value[pos])) {
            number = number * 10 + (value[pos++] - '0');
            // Testing after each digit keeps the number at 1000000000 or less before the next
            // multiplication, so it cannot overflow: 1000000000 is taken, 1000000001 throws.
            if (number > 1000000000) {
                throw invalid;
            }
        }
        if (++count == 1) {
            major = number;
        }
        // A dot after the fourth number is left unread, so "3.9.8.0.1" stops at ".1" and fails the
        // end test below.
        if (count == 4 || pos >= value.size() || value[pos] != '.') {
            break;
        }
        ++pos;
    }
    while (pos < value.size() && is_space(value[pos])) {
        ++pos;
    }
    // "3.9" fails with a count of 2, and "3.9.8x" fails because the "x" is left over; "3.9.8"
    // passes and returns 3.
    if (count < 3 || pos != value.size()) {
        throw invalid;
    }
    return major;
}

} // namespace

// The owner learns the package name as soon as the field is made, so that reports about other
// fields can name the package before any check has run. A refused value throws first and leaves
// the owner's name as it was.
field_package_t::field_package_t(zodu_field::field_file* owner, const std::string& name, const std::string& value)
    : control_field_base_t(owner, name, value)
{
    if (byte_search::holds_byte(value, '$')) {
        throw zodu_control_exception_invalid(
            "the Package field cannot include a variable reference or an expression (" + value + ")");
    }
    // The parameter named owner hides the method, hence the explicit this.
    this->owner().set_package_name(value);
}

// Applies the same condition as the constructor, but answers false where the constructor throws.
bool field_package_t::remakes(const std::string& value)
{
    return !byte_search::holds_byte(value, '$');
}

void field_package_t::remade()
{
    // Repeats the constructor's effect, so the owner's name follows the field's present raw value.
    owner().set_package_name(raw_value());
}

// The constructor looks only for "$"; the full name rule is applied here. Unlike most checks in
// this group, a bad name throws instead of being logged, and the owner's name is then not set
// again.
void field_package_t::check_value()
{
    std::string expanded;
    const std::string& value = examined_value(*this, expanded);
    if (!zodu_util::is_valid_package_name(value)) {
        throw zodu_control_exception_invalid("invalid name " + quoted(value) + " for the Package field");
    }
    owner().set_package_name(value);
}

void field_provides_t::check_value()
{
    std::string expanded;
    // The items are views into the examined value, so expanded is declared outside the call to
    // outlive the walk. Each bad item gets its own message.
    text_spaces::for_each_comma_separated_item(examined_value(*this, expanded), [this](std::string_view item) {
        if (!zodu_util::is_valid_package_name(item)) {
            report(*this,
                   "control:%1:%2: %3 is an invalid package name in Provides field, only letters (a-z), digits (0-9), "
                   "dashes (-), pluses (+), and periods (.) are accepted",
                   {quoted_text(item)});
        }
    });
}

void field_subpackages_t::check_value()
{
    check_no_sub_package(*this);
    // Holds the names without their asterisk, so "doc, doc*" is reported as a duplicate.
    std::set<std::string> seen;
    bool asterisk_seen = false;
    for (const std::string& item : value_list(*this)) {
        // The copy loses its asterisk below, while item keeps the text as written for the
        // messages.
        std::string name = item;
        // back() needs a non-empty string, which value_list() ensures by dropping empty items.
        if (name.back() == '*') {
            if (asterisk_seen) {
                report(*this,
                       "control:%1:%2: %3 is the second name ending with an asterisk, there can be at most one such "
                       "name in a Sub-Packages field",
                       {quoted_text(item)});
            }
            name.pop_back();
            asterisk_seen = true;
        }
        // A lone "*" is empty once its asterisk is removed, so it is reported here.
        if (name.empty() || !zodu_util::is_valid_package_name(name)) {
            report(*this,
                   "control:%1:%2: %3 is an invalid sub-package name in Sub-Packages field, only letters (a-z), digits "
                   "(0-9), dashes (-), pluses (+), and periods (.) are accepted in the name, and one asterisk at the "
                   "end of one of the names",
                   {quoted_text(item)});
        }
        if (!seen.insert(name).second) {
            report(*this, "control:%1:%2: %3 is defined twice in Sub-Packages field", {quoted_text(item)});
        }
    }
}

void field_source_t::check_value()
{
    const control_file::control_file_state_t* state = control_state_of(*this);
    // A file whose state is not a control-file state gets no Source check.
    if (state != nullptr && state->refuse_source_field()) {
        report(*this, "control:%1:%2: a control file cannot include a Source field; either use Package or Origin as "
                      "may be necessary");
    }
}

void field_architecture_t::check_value()
{
    const control_file::control_file_state_t* state = control_state_of(*this);
    // The state is asked before value_passed(), so a file that skips the check never expands or
    // parses the value.
    if (state != nullptr && !state->skip_architecture_check() && !value_passed()) {
        std::string expanded;
        const std::string& value = examined_value(*this, expanded);
        // Constructing the triplet is the whole check: if it throws, the pass below is not noted
        // and the exception leaves this method.
        const zodu_architecture::arch_triplet architecture(value);
        (void)architecture;
        note_pass(*this, value);
    }
}

void field_essential_t::check_value()
{
    const std::string value = transformed_value();
    // The comparison ignores case, so "Yes" and "NO" are accepted too.
    const nocase_string answer(value);
    if (answer != "yes" && answer != "no") {
        report(*this, "control:%1:%2: invalid value for boolean field %3 (expected yes or no)", {value});
    }
}

void field_dmuploadallowed_t::check_value()
{
    // Unlike Essential, "no" is an error here as well.
    if (nocase_string(transformed_value()) != "yes") {
        report(*this, "control:%1:%2: invalid value for a the DM-Upload-Allowed field (expected yes)");
    }
}

void field_buildnumber_t::check_value()
{
    const std::string value = transformed_value();
    // One message for the field, however many bytes are not digits.
    if (!std::all_of(value.begin(), value.end(), is_digit)) {
        // One byte that is not a digit is enough: "-3" and "1.5" both end here.
        report(*this,
               "control:%1:%2: %3 is not a valid Build-Number, only one positive decimal number is valid in this "
               "field",
               {quoted_text(value)});
    }
}

void field_standardsversion_t::check_value()
{
    const std::string value = transformed_value();
    // The helper throws for malformed text, and the catch below turns that into a logged error.
    // "1.9.8" is well formed but yields 1, so it gets the major version message instead.
    try {
        if (standards_major_version(value) < 2) {
            report(*this,
                   "control:%1:%2: %3 is invalid, the Standards-Version field expects a major version of at least 2",
                   {quoted_text(value)});
        }
    } catch (const zodu_control_exception_invalid& e) {
        report(*this, "control:%1:%2: %3: %4", {quoted_text(value), e.what()});
    }
}

} // namespace zodu_control
