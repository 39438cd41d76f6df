// The built-in functions of the expression language: a table sorted by name, searched by bisection.
#include "package_library/metadata/expr_functions.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "package_library/metadata/expr_exception.h"
#include "package_library/metadata/expr_system_functions.h"

namespace libexpr {
namespace {

using arglist = std::vector<expr_value>;
using builtin = void (*)(const arglist& args, expr_value& result);

// One callable function: its name, the smallest and largest argument counts (both inclusive), and
// the code to run. The code indexes its arguments without testing the count, so these limits must
// cover what it reads.
struct function_row {
    const char* name;
    std::size_t smallest;
    std::size_t largest;
    builtin function;
};

// The index is not checked here; call_builtin_function() has compared the count with the row's
// limits before this runs.
double argument(const arglist& args, std::size_t index)
{
    return args[index].floating_point_value();
}

// Turns a plain double function into one with the builtin signature, so the table can hold it. F
// is a template parameter, so each function gets its own instance.
template <double (*F)(double)> void unary_math(const arglist& args, expr_value& result)
{
    result.assign_floating_point(F(argument(args, 0)));
}

template <double (*F)(double, double)> void binary_math(const arglist& args, expr_value& result)
{
    result.assign_floating_point(F(argument(args, 0), argument(args, 1)));
}

// This and the following wrappers give each overloaded standard function a single double signature
// that can be named as a template argument.
double acos_of(double x)
{
    return std::acos(x);
}
double asin_of(double x)
{
    return std::asin(x);
}
double atan_of(double x)
{
    return std::atan(x);
}
// The order is y, then x, as in std::atan2, so the first argument of the call is y.
double atan2_of(double y, double x)
{
    return std::atan2(y, x);
}
double ceil_of(double x)
{
    return std::ceil(x);
}
double cos_of(double x)
{
    return std::cos(x);
}
double cosh_of(double x)
{
    return std::cosh(x);
}
double exp_of(double x)
{
    return std::exp(x);
}
double fabs_of(double x)
{
    return std::fabs(x);
}
double floor_of(double x)
{
    return std::floor(x);
}
double fmod_of(double x, double y)
{
    return std::fmod(x, y);
}
double log_of(double x)
{
    return std::log(x);
}
double log10_of(double x)
{
    return std::log10(x);
}
double pow_of(double x, double y)
{
    return std::pow(x, y);
}
double sin_of(double x)
{
    return std::sin(x);
}
double sinh_of(double x)
{
    return std::sinh(x);
}
double sqrt_of(double x)
{
    return std::sqrt(x);
}
double tan_of(double x)
{
    return std::tan(x);
}
double tanh_of(double x)
{
    return std::tanh(x);
}
double acosh_of(double x)
{
    // Uses the logarithm form: 1 gives log(1 + 0) = 0, while 0 needs the root of -1 and gives a
    // NaN.
    return std::log(x + std::sqrt(x * x - 1));
}
double asinh_of(double x)
{
    return std::log(x + std::sqrt(x * x + 1));
}
double atanh_of(double x)
{
    // For 0.5 this is half the logarithm of 1.5 / 0.5 = 3, about 0.549.
    return 0.5 * std::log((1 + x) / (1 - x));
}

// A NaN and values whose rounding leaves the 32-bit range have no integer result.
void lrint_function(const arglist& args, expr_value& result)
{
    const double rounded = round_half_away(argument(args, 0));
    // Written as a negated range test because comparisons with a NaN are false, so the NaN is
    // refused too. It must come before the cast, which is undefined outside the range:
    // 2147483647.5 rounds to 2147483648 and throws.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        throw function_args("lrint() of a value outside the 32-bit integer range");
    }
    result.assign_integer(static_cast<std::int32_t>(rounded));
}

void rint_function(const arglist& args, expr_value& result)
{
    // Rounds as lrint does but keeps a floating point result, so no range applies.
    result.assign_floating_point(round_half_away(argument(args, 0)));
}

void strlen_function(const arglist& args, expr_value& result)
{
    // Counts bytes, so a character of several UTF-8 bytes counts more than once.
    result.assign_integer(static_cast<std::int32_t>(args[0].string_value().size()));
}

void ctime_function(const arglist& args, expr_value& result)
{
    result.assign_string(local_ctime(args[0].integer_value()));
}

void time_function(const arglist&, expr_value& result)
{
    result.assign_integer(current_time());
}

void shell_function(const arglist& args, expr_value& result)
{
    const std::string& command = args[0].string_value();
    // With one argument the mode is "output". The mode is compared before anything runs, so an
    // unknown one throws without starting the command.
    const std::string mode = args.size() > 1 ? args[1].string_value() : std::string("output");
    if (mode == "output") {
        result.assign_string(shell_output(command));
    } else if (mode == "exitcode") {
        result.assign_integer(shell_exit_code(command));
    } else {
        throw function_args("the second argument to shell() must be \"output\" or \"exitcode\", not \"" + mode + "\"");
    }
}

// Sorted by name in byte order.
constexpr function_row kFunctions[] = {
    {"acos", 1, 1, unary_math<acos_of>},   {"acosh", 1, 1, unary_math<acosh_of>},
    {"asin", 1, 1, unary_math<asin_of>},   {"asinh", 1, 1, unary_math<asinh_of>},
    {"atan", 1, 1, unary_math<atan_of>},   {"atan2", 2, 2, binary_math<atan2_of>},
    {"atanh", 1, 1, unary_math<atanh_of>}, {"ceil", 1, 1, unary_math<ceil_of>},
    {"cos", 1, 1, unary_math<cos_of>},     {"cosh", 1, 1, unary_math<cosh_of>},
    {"ctime", 1, 1, ctime_function},       {"exp", 1, 1, unary_math<exp_of>},
    {"fabs", 1, 1, unary_math<fabs_of>},   {"floor", 1, 1, unary_math<floor_of>},
    {"fmod", 2, 2, binary_math<fmod_of>},  {"log", 1, 1, unary_math<log_of>},
    {"log10", 1, 1, unary_math<log10_of>}, {"lrint", 1, 1, lrint_function},
    {"pow", 2, 2, binary_math<pow_of>},    {"rint", 1, 1, rint_function},
    {"shell", 1, 2, shell_function},       {"sin", 1, 1, unary_math<sin_of>},
    {"sinh", 1, 1, unary_math<sinh_of>},   {"sqrt", 1, 1, unary_math<sqrt_of>},
    {"strlen", 1, 1, strlen_function},     {"tan", 1, 1, unary_math<tan_of>},
    {"tanh", 1, 1, unary_math<tanh_of>},   {"time", 0, 0, time_function},
};

// Searches the half-open range from low to high, which is empty when the name is unknown. With 28
// rows, "pow" is compared with row 14 (fmod), row 21 (sin) and row 18, its own. A row added out of
// order could be missed, along with others.
const function_row* find_function(const std::string& name)
{
    std::size_t low = 0;
    std::size_t high = std::size(kFunctions);
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = std::strcmp(name.c_str(), kFunctions[middle].name);
        if (order == 0) {
            return &kFunctions[middle];
        }
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

} // namespace

double round_half_away(double x)
{
    // Moves half a unit away from zero and then cuts back towards it: 2.5 gives floor(3.0) = 3 and
    // -2.5 gives ceil(-3.0) = -3. A NaN takes the second branch and stays a NaN.
    return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
}

void call_builtin_function(const std::string& name, const std::vector<expr_value>& args, expr_value& result)
{
    // The search compares C strings, which end at the first null byte, so a name such as "sin"
    // followed by a null byte and more text would match "sin". Such names are treated as unknown
    // instead.
    const function_row* row = name.find('\0') == std::string::npos ? find_function(name) : nullptr;
    if (row == nullptr) {
        throw undefined_function(undefined_function_message(name));
    }
    // This is the one count check the functions rely on, so it must stay ahead of the call.
    if (args.size() < row->smallest || args.size() > row->largest) {
        throw function_args("the invalid number of arguments was specified");
    }
    row->function(args, result);
}

std::string undefined_function_message(const std::string& name)
{
    // Also used by expr_evaluator::call_function() for refused names, so a refused function and an
    // unknown one give the same text. The message ends with a line feed.
    return "cannot call undefined function \"" + name + "\"\n";
}

std::vector<std::string> builtin_function_names()
{
    std::vector<std::string> names;
    // The names come out in table order, which is sorted by bytes.
    for (const function_row& row : kFunctions) {
        names.emplace_back(row.name);
    }
    return names;
}

} // namespace libexpr
