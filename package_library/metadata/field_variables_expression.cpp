/*
 * Evaluates the expressions of field files by putting field functions in front of the general
 * libexpr evaluator. Both entry points build a fresh check_fields around the caller's file, run
 * the text through evaluate() and read the one result, as text or as a yes/no answer.
 * run_builtin() resolves function names in a fixed order: the identity table, getfield(),
 * versioncmp(), then the base class. Each evaluator is given the file's own expansion budget, so
 * repeated calls on one file draw on the same budget.
 */
#include "package_library/metadata/field_variables_expression.h"

#include <cstdlib>

#include "package_library/foundation/library_identity.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/expr_evaluator.h"
#include "package_library/metadata/expr_exception.h"
#include "package_library/metadata/field_file.h"
#include "package_library/metadata/field_variables_number.h"

namespace zodu_field {

namespace {

const char* const vendor_name = "k4vnd";

// The evaluator of field files: the identity functions, getfield() and versioncmp() in front of
// the built-in functions. Field values come from downloaded packages, so shell() is refused:
// reading a field never runs a command.
class check_fields : public libexpr::expr_evaluator {
public:
    explicit check_fields(field_file& file) : f_file(file)
    {
        refuse_function("shell");
        share_budget(file.expansion_budget());
    }

    void run_builtin(const std::string& name, const arglist& args, expr_value& result) override;

private:
    bool run_identity(const std::string& name, const arglist& args, expr_value& result);
    void run_getfield(const arglist& args, expr_value& result);
    void run_versioncmp(const arglist& args, expr_value& result);

    // Held by reference, so the file must outlive the evaluator; both entry points keep the
    // evaluator as a local.
    field_file& f_file;
};

struct identity_function {
    const char* name;
    const char* (*text)();
};

const char* vendor_text()
{
    return vendor_name;
}

const identity_function identity_functions[] = {
    {"architecture", library_identity::build_architecture},
    {"os", library_identity::build_os},
    {"processor", library_identity::build_processor},
    {"triplet", library_identity::build_triplet},
    {"vendor", vendor_text},
    {"vorazevezad", library_identity::library_version_string},
};

void check_fields::run_builtin(const std::string& name, const arglist& args, expr_value& result)
{
    if (run_identity(name, args, result)) {
        return;
    }
    if (name == "getfield") {
        run_getfield(args, result);
    } else if (name == "versioncmp") {
        run_versioncmp(args, result);
    } else {
        // The qualified call reaches the base version; an unqualified one would call this override
        // again without end.
        libexpr::expr_evaluator::run_builtin(name, args, result);
    }
}

// Returns false with result untouched when the table lacks the name, which lets run_builtin() go
// on to the other functions. Arguments are counted only after a match, so a call meant for another
// function is not rejected here.
bool check_fields::run_identity(const std::string& name, const arglist& args, expr_value& result)
{
    for (const identity_function& function : identity_functions) {
        if (name == function.name) {
            if (!args.empty()) {
                throw libexpr::function_args("an invalid number of arguments was specified, " + name +
                                             "() does not expect any parameter");
            }
            result.assign_string(function.text());
            return true;
        }
    }
    return false;
}

// The field's value typed: version names and texts that are no number stay strings.
void check_fields::run_getfield(const arglist& args, expr_value& result)
{
    if (args.size() != 1) {
        throw libexpr::function_args("an invalid number of arguments was specified for getfield(), expected exactly "
                                     "one parameter, the name of the field to check");
    }
    const std::string name = args[0].string_value();
    const std::string value = f_file.field_value(name);
    // The name is tested before the value, since a version can look like a number: "1.10" in a
    // field named Version stays that text, while in another field it becomes the double 1.1.
    const number_kind kind = is_version_name(name) ? number_kind::not_a_number : classify_number(value);
    switch (kind) {
    case number_kind::not_a_number:
        result.assign_string(value);
        break;
    case number_kind::floating_point:
        result.assign_floating_point(std::strtod(value.c_str(), nullptr));
        break;
    // Only the three integer kinds get here. kind selects the base, so "010" is stored as 8 and
    // "0x10" as 16.
    default:
        result.assign_integer(integer_of(value, kind));
        break;
    }
}

void check_fields::run_versioncmp(const arglist& args, expr_value& result)
{
    if (args.size() != 2) {
        throw libexpr::function_args(
            "an invalid number of arguments was specified, versioncmp() expects exactly 2 arguments");
    }
    const std::string& left = args[0].string_value();
    const std::string& right = args[1].string_value();
    result.assign_integer(zodu_util::compare_version_strings(left, right));
}

} // namespace

std::string evaluate_field_expression(field_file& file, const std::string& expression)
{
    check_fields evaluator(file);
    expr_value result;
    evaluator.evaluate(expression, result);
    return result.value_text();
}

bool evaluate_field_condition(field_file& file, const std::string& condition)
{
    check_fields evaluator(file);
    expr_value result;
    evaluator.evaluate(condition, result);
    // Only exactly 1 counts as true: a condition that yields 2 gives false just as 0 does.
    return result.integer_value() == 1;
}

} // namespace zodu_field
