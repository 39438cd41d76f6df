// The own checks of the fields that hold paths and free text: Component, Description,
// Distribution and Install-Prefix.
#include "package_library/foundation/uri_filename.h"
#include "package_library/metadata/control_fields.h"
#include "package_library/metadata/control_fields_frame.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_control {

using namespace field_checks;

namespace {

using text_spaces::is_space;

bool is_visible_ascii(char c)
{
    // char may be signed: without the cast, a byte such as 0xC3 could compare as negative instead
    // of as 195, which lies above the range.
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7F;
}

} // namespace

void field_component_t::check_value()
{
    check_no_sub_package(*this);
    const std::string value = transformed_value();
    for (const char c : value) {
        if (!is_visible_ascii(c)) {
            report(*this, "control:%1:%2: the Component field cannot be defined on multiple lines, include spaces, "
                          "or other control characters");
            // One message is enough for the bytes, but the path tests below still run, so one
            // value can cause several messages.
            break;
        }
    }
    const zodu_filename::uri_filename path(value);
    if (path.has_absolute_path()) {
        report(*this, "control:%1:%2: the Component path %3 cannot be absolute", {value});
    }
    // "main" has a single segment and is reported; "main/editors" has the two it needs.
    if (path.segment_count() < 2) {
        report(*this,
               "control:%1:%2: the Component path %3 must include at least two segments; only the sub-section is "
               "optional",
               {value});
    }
}

void field_description_t::check_value()
{
    std::string expanded;
    // There is no break, so each tab or vertical tab gives a message of its own.
    for (const char c : examined_value(*this, expanded)) {
        if (c == '\t' || c == '\v') {
            report(*this, "control:%1:%2: the %3 field does not support \\t and \\v characters", {name()});
        }
    }
}

void field_distribution_t::check_value()
{
    const std::string value = transformed_value();
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t start = pos;
        while (pos < value.size() && !is_space(value[pos])) {
            ++pos;
        }
        const std::string word = value.substr(start, pos - start);
        // The word is built as a file name just for the exceptions that may raise; they pass to
        // the caller.
        const zodu_filename::uri_filename name(word);
        (void)name;
        // A word can be empty only when the value begins with white space, because the loop below
        // skips the space after each word.
        if (word.empty()) {
            report(*this, "control:%1:%2: the Distribution field cannot be empty; do not define it if you want to "
                          "use the default");
            return;
        }
        // Skipping trailing space here also lets the outer loop end, rather than start another
        // word with no bytes.
        while (pos < value.size() && is_space(value[pos])) {
            ++pos;
        }
    }
}

void field_installprefix_t::check_value()
{
    check_no_sub_package(*this);
    // Construction is the check; the result is not kept.
    const zodu_filename::uri_filename prefix(transformed_value());
    (void)prefix;
}

} // namespace zodu_control
