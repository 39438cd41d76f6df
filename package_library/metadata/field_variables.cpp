// Variables of field files and the expansion of ${...} references and $(...) expressions in values.
#include <algorithm>

#include "package_library/foundation/library_identity.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/metadata/field_file.h"
#include "package_library/metadata/field_variables_expression.h"

namespace zodu_field {

namespace {

using libexpr::evaluation_budget;

// Passes that end an expansion which keeps producing new references (a variable naming itself,
// an expression whose result is an expression); reported as cyclic.
constexpr int max_passes = 100;
// The steps of an expansion of a field and of each reference or expression, besides its bytes.
constexpr std::uint64_t reference_steps = 256;

// The colon admits the "f:" and "v:" prefixes and names such as "zodu:Version". Any other
// character before the "}" makes expand_reference() refuse the reference.
bool is_reference_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           c == '-';
}

// At least one character must follow the colon, so the substr(2) of the callers is not empty; a
// bare "f:" falls through to the undefined variable warning.
bool has_prefix(const std::string& name, char lower, char upper)
{
    return name.size() > 2 && (name[0] == lower || name[0] == upper) && name[1] == ':';
}

// Builds the exception without throwing it, so that the throw stands visibly in the caller. The
// message goes into the text of the exception through the string given to log().
zodu_field_exception_cyclic cyclic_error(const field_file::field_t& field)
{
    std::string text;
    zodu_output::log(
        text, "field:%1:%2: the field %3 is cyclic (depends on itself,) so we cannot transform its value safely.")
        .add_argument(field.filename())
        .add_argument(field.line_number())
        .add_quoted_argument(field.name());
    return zodu_field_exception_cyclic(text);
}

// An expansion that passes a bound of its budget; %4 is the bound.
zodu_field_exception_invalid limit_error(const field_file::field_t& field, const char* format, std::uint64_t bound)
{
    std::string text;
    zodu_output::log(text, format)
        .add_argument(field.filename())
        .add_argument(field.line_number())
        .add_quoted_argument(field.name())
        .add_argument(std::to_string(bound));
    return zodu_field_exception_invalid(text);
}

// Pops the name pushed for one expansion, also when an exception leaves it.
class stack_entry {
public:
    stack_entry(std::vector<std::string>& stack, const std::string& name) : f_stack(stack) { f_stack.push_back(name); }
    ~stack_entry() { f_stack.pop_back(); }
    stack_entry(const stack_entry&) = delete;
    stack_entry& operator=(const stack_entry&) = delete;

private:
    // Held by reference, so the stack must outlive this object. Entries have to end in the reverse
    // order of their creation, because the destructor pops whatever name is last.
    std::vector<std::string>& f_stack;
};

// Reports a reference that has no value and lets the expansion go on; unlike expansion_error(), it
// leaves f_error_count alone. The name is the reference as written, prefix included.
void warn(const field_file& file, const field_file::field_t& field, const char* format, const std::string& name)
{
    zodu_output::log(format)
        .with_level(zodu_output::level_warning)
        .with_module(zodu_output::module_field)
        .with_package(file.package_name())
        .with_action("field")
        .add_argument(field.filename())
        .add_argument(field.line_number())
        .add_quoted_argument(name);
}

} // namespace

void field_file::set_external_variable(const std::string& name, const std::string& value)
{
    f_external_variables[name] = create_variable(name, value, std::string(), 0);
}

bool field_file::has_variable(const std::string& name) const
{
    return find_entry(f_variables, name, false) != nullptr;
}

std::string field_file::variable_value(const std::string& name) const
{
    const field_pointer_t variable = find_entry(f_variables, name, false);
    if (!variable) {
        throw zodu_field_exception_undefined("variable \"" + name + "\" is undefined");
    }
    // The raw value may itself hold references. When it is put in place of a "${v:...}", the next
    // pass of transform_value() expands them.
    return variable->raw_value();
}

// Expands value in place by repeating expand_once() until a pass replaces nothing. A field already
// being expanded further out is refused through f_expansion_stack, while variables that refer to
// one another are caught by the pass limit, as they are not put on that stack.
void field_file::transform_value(const field_t& field, std::string& value)
{
    if (!f_state->expand_values(field, value)) {
        return;
    }
    const nocase_string name(field.name());
    const bool on_stack = std::any_of(f_expansion_stack.begin(), f_expansion_stack.end(),
                                      [&name](const std::string& entry) { return name == entry; });
    if (on_stack) {
        throw cyclic_error(field);
    }
    // One budget covers the fields and expressions expanded inside one another: their depth
    // bounds the stack, their steps the time and memory of the outermost expansion.
    if (!f_expansion_budget.enter()) {
        throw limit_error(field,
                          "field:%1:%2: the field %3 is nested too deeply in the fields and expressions that "
                          "read it (more than %4 levels).",
                          evaluation_budget::max_depth);
    }
    const libexpr::budget_level level(f_expansion_budget);
    // Pushed after the checks that throw, so a refused expansion leaves the stack as it found it.
    // While this entry lives, a nested transform_value() of the same field, in whatever case it is
    // named, is reported as cyclic.
    stack_entry entry(f_expansion_stack, field.name());
    spend_expansion_steps(field, reference_steps);
    for (int pass = 1;; ++pass) {
        bool changed = false;
        // Each pass pays for the bytes it scans. For "${a}" with an external variable a of text
        // "x", the steps are 256 for the field, 4 for the first pass, 256 + 1 for the reference
        // and 1 for the last pass: 518.
        spend_expansion_steps(field, value.size());
        expand_once(field, value, changed);
        if (!changed) {
            return;
        }
        // Tested after a pass that replaced something, so 99 such passes are accepted if the
        // hundredth finds nothing left to replace.
        if (pass >= max_passes) {
            throw cyclic_error(field);
        }
    }
}

// One pass: every ${...} and $(...) replaced by its text; other "$" characters are copied.
void field_file::expand_once(const field_t& field, std::string& value, bool& changed)
{
    // Built apart from value, so the positions in p stay valid while the text is replaced. The
    // inserted text is not searched in this pass but in the next.
    std::string result;
    std::size_t p = 0;
    for (;;) {
        const std::size_t dollar = value.find('$', p);
        if (dollar == std::string::npos || dollar + 1 == value.size()) {
            break;
        }
        const char next = value[dollar + 1];
        if (next != '{' && next != '(') {
            // Copies up to and including the "$" without setting changed; otherwise a value with a
            // plain "$5" would run through every pass and end as cyclic.
            result.append(value, p, dollar + 1 - p);
            p = dollar + 1;
            continue;
        }
        result.append(value, p, dollar - p);
        p = dollar + 2;
        const std::string text = next == '{' ? expand_reference(field, value, p) : expand_expression(field, value, p);
        spend_expansion_steps(field, reference_steps + text.size());
        // Tested before the text is appended, so a value that doubles at each pass is stopped
        // before the larger string is built.
        if (result.size() + text.size() > evaluation_budget::max_text_size) {
            throw limit_error(field,
                              "field:%1:%2: the value of the field %3 grows to more than %4 bytes when it is expanded.",
                              evaluation_budget::max_text_size);
        }
        result += text;
        changed = true;
    }
    result.append(value, p, std::string::npos);
    value = std::move(result);
}

void field_file::spend_expansion_steps(const field_t& field, std::uint64_t steps)
{
    if (!f_expansion_budget.spend(steps)) {
        throw limit_error(field, "field:%1:%2: expanding the field %3 takes too many steps (more than %4).",
                          evaluation_budget::max_steps);
    }
}

// The text of the reference whose name starts at pos (after "${"); pos moves past its "}".
std::string field_file::expand_reference(const field_t& field, const std::string& value, std::size_t& pos)
{
    // Neither "$" nor "{" is a reference character, so references do not nest: "${${a}}" stops at
    // the inner "$" and is reported as lacking its "}".
    std::size_t end = pos;
    while (end < value.size() && is_reference_character(value[end])) {
        ++end;
    }
    if (end >= value.size() || value[end] != '}') {
        expansion_error(
            field, "field:%1:%2: a variable reference must always end with '}', there is a mismatch at this point");
        throw zodu_field_exception_invalid("invalid variable name, '}' is missing");
    }
    const std::string name = value.substr(pos, end - pos);
    pos = end + 1;
    // "${}" gives a plain "$", which the next pass reads again: "${}{a}" becomes "${a}" and is
    // then expanded.
    if (name.empty()) {
        return "$";
    }
    // Looked up before the built-in names and the prefixes, so an external variable hides a
    // built-in such as "Space" and needs no "v:".
    const auto external = f_external_variables.find(name);
    if (external != f_external_variables.end()) {
        return external->second->raw_value();
    }
    return resolve_reference(field, name);
}

// The text of the expression that starts at pos (after "$("); pos moves past its ")".
std::string field_file::expand_expression(const field_t& field, const std::string& value, std::size_t& pos)
{
    // Starts at 1 for the "(" already passed. In "$((1+2)*3)" the depth goes 2, 1, 0, so the
    // expression is "(1+2)*3" and not "(1+2".
    int depth = 1;
    std::size_t end = pos;
    for (; end < value.size(); ++end) {
        if (value[end] == '(') {
            ++depth;
        } else if (value[end] == ')' && --depth == 0) {
            break;
        }
    }
    if (end >= value.size()) {
        expansion_error(field,
                        "field:%1:%2: an expression must always end with ')', there is a mismatch at this point.");
        throw zodu_field_exception_invalid("invalid expression, ')' is missing");
    }
    // Handed over as written: a "${...}" inside the parentheses has not been replaced at this
    // point, since expand_once() takes the outer "$(" first.
    const std::string expression = value.substr(pos, end - pos);
    pos = end + 1;
    if (expression.empty()) {
        expansion_error(field, "field:%1:%2: an expression in a field file cannot be empty");
        throw zodu_field_exception_invalid("an expression cannot be empty");
    }
    return evaluate_field_expression(*this, expression);
}

// Logs the error and counts it, then returns; the caller must throw afterwards to stop the
// expansion.
void field_file::expansion_error(const field_t& field, const char* format)
{
    zodu_output::log(format)
        .with_level(zodu_output::level_error)
        .with_module(zodu_output::module_field)
        .with_package(f_package_name)
        .with_action("field")
        .add_argument(field.filename())
        .add_argument(field.line_number());
    ++f_error_count;
}

std::string field_file::resolve_reference(const field_t& field, const std::string& name)
{
    // Compared ignoring case, so "${newline}" and "${Newline}" both give a line break.
    const nocase_string reference(name);
    if (reference == "Newline") {
        return "\n";
    }
    if (reference == "Space") {
        return " ";
    }
    if (reference == "Tab") {
        return "\t";
    }
    if (reference == "zodu:Version" || reference == "zodu:Upstream-Version") {
        return library_identity::library_version_string();
    }
    if (has_prefix(name, 'f', 'F')) {
        const std::string rest = name.substr(2);
        if (has_field(rest)) {
            // The value of another field can lead back into transform_value(), which is where the
            // stack and the shared budget stop fields that refer to each other.
            return field_value(rest);
        }
        warn(*this, field, "field:%1:%2: field named %3 is not defined.", name);
        return std::string();
    }
    if (has_prefix(name, 'v', 'V')) {
        const std::string rest = name.substr(2);
        if (has_variable(rest)) {
            return variable_value(rest);
        }
    }
    // Also reached by a name without a prefix, even when f_variables holds it: "${name}" warns
    // where "${v:name}" is replaced. The empty text still counts as a replacement.
    warn(*this, field, "field:%1:%2: variable named %3 is not defined", name);
    return std::string();
}

bool field_file::satisfies_expression(const std::string& condition)
{
    // No condition counts as satisfied; the evaluator is not asked about empty text.
    if (condition.empty()) {
        return true;
    }
    return evaluate_field_condition(*this, condition);
}

} // namespace zodu_field
