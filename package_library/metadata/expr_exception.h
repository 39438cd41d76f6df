// Exception family of the expression language; it stands apart from zodu_exception and has no code.
#pragma once

#include <stdexcept>
#include <string>

namespace libexpr {

// Base of every expression failure; caught to handle them all, never thrown by itself.
class libexpr_exception : public std::runtime_error {
public:
    explicit libexpr_exception(const std::string& what) : std::runtime_error(what) {}
    explicit libexpr_exception(const char* what) : std::runtime_error(what) {}
};

// A failure while evaluating; thrown by itself when shell() cannot run its command.
class libexpr_runtime_error : public libexpr_exception {
public:
    explicit libexpr_runtime_error(const std::string& what) : libexpr_exception(what) {}
    explicit libexpr_runtime_error(const char* what) : libexpr_exception(what) {}
};

// One thrown kind of the family, built from its message.
#define LIBEXPR_EXCEPTION_KIND(kind)                                                                                   \
    class kind : public libexpr_runtime_error {                                                                        \
    public:                                                                                                            \
        explicit kind(const std::string& what) : libexpr_runtime_error(what) {}                                        \
        explicit kind(const char* what) : libexpr_runtime_error(what) {}                                               \
    }

// An operator refuses the type (or, for integer / and %, the value) of an operand.
LIBEXPR_EXCEPTION_KIND(incompatible_type);
// A typed read of a value of another type ("type mismatch").
LIBEXPR_EXCEPTION_KIND(invalid_type);
// An assignment, ++ or -- without a variable to work on.
LIBEXPR_EXCEPTION_KIND(expected_a_variable);
// The text is not a valid expression.
LIBEXPR_EXCEPTION_KIND(syntax_error);
// A call names no known (or a refused) function.
LIBEXPR_EXCEPTION_KIND(undefined_function);
// An expression reads a variable that does not exist.
LIBEXPR_EXCEPTION_KIND(undefined_variable);
// A function gets a wrong number of arguments or a bad argument.
LIBEXPR_EXCEPTION_KIND(function_args);

#undef LIBEXPR_EXCEPTION_KIND

} // namespace libexpr
