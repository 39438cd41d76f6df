// Generated control files and expressions: each ends with a value or one of the library's own
// exceptions, within the budgets of an expansion (a hang shows as the test's time-out).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/metadata/control_file.h"
#include "package_library/metadata/expr_evaluator.h"
#include "package_library/metadata/expr_exception.h"
#include "package_library/metadata/field_file.h"
#include "tests/support/capture_output.h"

using zodu_control::control_file;
using zodu_field::field_file;

namespace {

// A fixed-seed generator of its own: the standard distributions differ between libraries.
class generator {
public:
    // The seed fixes the whole series of draws, and one draw more or less anywhere shifts each
    // input generated after it.
    explicit generator(std::uint64_t seed) : f_state(seed) {}

    std::uint64_t next()
    {
        // The state moves by a fixed odd step, so it takes all 2^64 values before one repeats and
        // no seed, not even zero, gets stuck. The mixing below works on a copy and leaves the
        // state alone.
        f_state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = f_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be zero, since the remainder would divide by it. The same holds for one_in, and
    // pick needs a vector that is not empty.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
    template <class T> const T& pick(const std::vector<T>& items) { return items[below(items.size())]; }

private:
    std::uint64_t f_state;
};

std::string repeated(const std::string& text, std::size_t count)
{
    // A count of zero gives an empty string, which the callers use for an input with no doubling
    // or no parentheses.
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

// The input as a C literal, cut after 300 bytes.
std::string shown(const std::string& input)
{
    std::string text = "\"";
    for (std::size_t i = 0; i < input.size() && i < 300; ++i) {
        // Where char is signed, a byte such as 0xff would be negative and index in front of the
        // digits below; as unsigned it gives 15 and 15, shown as \xff.
        const unsigned char c = static_cast<unsigned char>(input[i]);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            const char* digits = "0123456789abcdef";
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    // The limit counts bytes of the input, not of the literal, which can be up to four times
    // longer. The dots stand outside the closing quote, so they can't be taken for input.
    return text + (input.size() > 300 ? "\"..." : "\"");
}

// How each input ended: "value" or the kind of the library exception; anything else fails the test.
class outcomes {
public:
    // Runs one action and files its ending under a single kind. The library handlers stand before
    // the std::exception one because the first handler that matches wins. typeid on the caught
    // reference gives the class that was really thrown, so the kind is the most derived type and
    // compares equal to kind_of for that type.
    template <class F> std::string run(const std::string& input, F action)
    {
        std::string kind;
        try {
            action();
            kind = "value";
        } catch (const zodu_exception& e) {
            kind = typeid(e).name();
        } catch (const libexpr::libexpr_exception& e) {
            kind = typeid(e).name();
        } catch (const std::exception& e) {
            // ADD_FAILURE does not stop the test, so the remaining inputs still run and the
            // summary at the end shows how many ended this way.
            ADD_FAILURE() << "not a library exception: " << typeid(e).name() << " " << e.what() << " for "
                          << shown(input);
            kind = "foreign";
        }
        ++f_counts[kind];
        return kind;
    }
    int count(const std::string& kind) const
    {
        // A lookup with find leaves the map as it is, so asking for a kind that did not occur does
        // not raise kinds().
        const auto found = f_counts.find(kind);
        return found == f_counts.end() ? 0 : found->second;
    }
    // "value" and "foreign" count as kinds here, next to the exception types.
    std::size_t kinds() const { return f_counts.size(); }
    std::string summary() const
    {
        std::string text;
        for (const auto& [kind, n] : f_counts) {
            text += kind + "=" + std::to_string(n) + " ";
        }
        return text;
    }

private:
    std::map<std::string, int> f_counts;
};

// Must name the exact class thrown: a base class has another type name and would not match.
template <class E> std::string kind_of()
{
    return typeid(E).name();
}

// The evaluator of the fuzzer: shell() refused and the clock fixed at one day after 1970.
class fixed_clock_evaluator : public libexpr::expr_evaluator {
public:
    // Refusing in the constructor covers the first evaluation too, so the generated shell("echo
    // x") ends as an undefined function and starts no command.
    fixed_clock_evaluator() { refuse_function("shell"); }
    void run_builtin(const std::string& name, const arglist& args, expr_value& result) override
    {
        // Without this, outcomes would change with the time of the run. 86400 is 24 * 60 * 60;
        // time() with arguments still goes to the base class, which has to refuse it.
        if (name == "time" && args.empty()) {
            result.assign_integer(86400);
            return;
        }
        libexpr::expr_evaluator::run_builtin(name, args, result);
    }
};

// Names both the fields a generated file defines and the ones its ${F:...} references ask for, so
// references often find a field and can form chains and cycles.
const std::vector<std::string> field_names = {
    "A",           "B",       "Depends",      "Date", "Build-Number", "Version",
    "Description", "Package", "Architecture", "X1",   "X2",           "Standards-Version"};

// Expressions of the language's grammar, up to depth levels, with mistakes now and then.
std::string expression(generator& g, int depth, bool with_fields)
{
    // Some atoms are meant to fail, such as undefined_name and nosuch(). "1 // c" also hides what
    // follows it on the line: put between parentheses it gives (1 // c), where the closing one is
    // lost in the comment.
    static const std::vector<std::string> atoms = {
        "0",
        "1",
        "-1",
        "2147483647",
        "0x7fffffff",
        "017",
        "1e308",
        "0.0e400",
        "1.5",
        ".5",
        "'a'",
        "\"\"",
        "\"a\"",
        "\"\\x41\\n\"",
        "\"${Newline}\"",
        "\"$(\"",
        "e",
        "pi",
        "a",
        "s",
        "undefined_name",
        "time()",
        "ctime(0)",
        "ctime(-1)",
        "shell(\"echo x\")",
        "nosuch()",
        "/* c */ 1",
        "1 // c",
    };
    // These functions ask about a control file or its build, so they are drawn only for
    // expressions that go into a field value or a condition.
    static const std::vector<std::string> field_atoms = {"getfield(\"A\")",
                                                         "getfield(\"Version\")",
                                                         "getfield(\"X1\")",
                                                         "getfield(\"Missing\")",
                                                         "os()",
                                                         "triplet()",
                                                         "versioncmp(\"1.0\", \"1.0~a\")",
                                                         "versioncmp(\"1\", \"x y\")"};
    // The last entry is a blank, not an operator: it puts two operands side by side, which joins
    // two strings but is a syntax error for two numbers.
    static const std::vector<std::string> binary = {"+",  "-", "*",  "/", "%",  "&",  "|",  "^",  "<<", ">>", "==",
                                                    "!=", "<", "<=", ">", ">=", "&&", "||", "^^", ",",  " "};
    static const std::vector<std::string> unary = {"-", "!", "~", "+", "++", "--"};
    static const std::vector<std::string> calls = {"strlen", "sqrt", "lrint", "rint", "fabs", "ctime", "log", "floor"};
    static const std::vector<std::string> assignments = {
        "=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
    // Ends the recursion: at depth zero an atom is certain, above it one call in four stops early.
    // A conditional has three parts, so depth 6 gives at most 3^6 = 729 atoms.
    if (depth <= 0 || g.one_in(4)) {
        return with_fields && g.one_in(3) ? g.pick(field_atoms) : g.pick(atoms);
    }
    // Seven shapes get one chance in nine each; a binary operation takes the two numbers left, 7
    // and 8.
    switch (g.below(9)) {
    case 0:
        return "(" + expression(g, depth - 1, with_fields) + ")";
    case 1:
        return g.pick(unary) + expression(g, depth - 1, with_fields);
    case 2:
        return g.pick(calls) + "(" + expression(g, depth - 1, with_fields) + ")";
    case 3:
        return std::string(g.one_in(2) ? "a" : "s") + " " + g.pick(assignments) + " " +
               expression(g, depth - 1, with_fields);
    case 4:
        return expression(g, depth - 1, with_fields) + " ? " + expression(g, depth - 1, with_fields) + " : " +
               expression(g, depth - 1, with_fields);
    // From two bytes, n doublings make 2^(n+1) bytes. The rare long form has 18 to 21 of them: 18
    // and 19 give 524288 and 1048576 bytes, which still fit the limit of 1048576, while 20 and 21
    // pass it. The long form is ten times rarer with fields, where one file can hold many
    // expressions.
    case 5:
        // A string that doubles: most stay below the size bound, some pass it.
        return "(s = \"ab\"" + repeated(", s += s", g.one_in(with_fields ? 200 : 20) ? 18 + g.below(4) : g.below(10)) +
               ", strlen(s))";
    // The two counts are drawn apart, from 0 to 129 each, so most results are unbalanced, and the
    // opening ones fall on both sides of the limit of 100 levels.
    case 6:
        return repeated("(", g.below(130)) + "1" + repeated(")", g.below(130));
    default:
        return expression(g, depth - 1, with_fields) + " " + g.pick(binary) + " " +
               expression(g, depth - 1, with_fields);
    }
}

// Small mistakes: a byte dropped, doubled or replaced by one that matters to the syntax.
std::string mutated(generator& g, std::string text)
{
    // The two hexadecimal escapes stand last because a digit or a letter from a to f right after
    // one would be read as part of it.
    static const std::string bytes = "$(){}\"'\\/*:=, \n\t#.-+0a\x01\xff";
    // Makes up to three changes, or none for one text in four. The test for an empty text keeps
    // below() from dividing by zero once the last byte is dropped.
    for (std::size_t n = g.below(4); n > 0 && !text.empty(); --n) {
        const std::size_t at = g.below(text.size());
        switch (g.below(3)) {
        case 0:
            text.erase(at, 1);
            break;
        case 1:
            text.insert(at, 1, text[at]);
            break;
        default:
            text[at] = bytes[g.below(bytes.size())];
            break;
        }
    }
    return text;
}

// One piece of a field value: text, references, expressions and the characters around them.
std::string value_piece(generator& g)
{
    // Holds whole references next to broken ones such as "${" and "5$", and line breaks followed
    // by a blank, a dot, a # or a tab, which decide how the next line is read.
    static const std::vector<std::string> pieces = {
        "text",
        " ",
        "5$",
        "$",
        "${",
        "}",
        "(",
        ")",
        "${}",
        "${Newline}",
        "${Space}",
        "${Tab}",
        "${zodu:Version}",
        "${V:v}",
        "${V:w}",
        "${v}",
        "${F:}",
        "${a.b}",
        "$()",
        "$( )",
        "1.0",
        "foo (>= 1.0), bar | baz",
        "Mon, 01 Jan 2024 10:00:00 +0000",
        "\n continued",
        "\n .",
        "\n #note",
        "\n\tx",
    };
    // One piece in six is a field reference and one in six an expression of up to three levels;
    // the other four come from the list.
    switch (g.below(6)) {
    case 0:
        return "${F:" + g.pick(field_names) + "}";
    case 1:
        return "$(" + expression(g, 3, true) + ")";
    default:
        return g.pick(pieces);
    }
}

// Writes one to six fields of up to four pieces each. The same name can be drawn twice, so
// duplicate fields are part of the input.
std::string control_text(generator& g)
{
    std::string text;
    for (std::size_t n = 1 + g.below(6); n > 0; --n) {
        text += g.pick(field_names) + ": ";
        for (std::size_t k = g.below(5); k > 0; --k) {
            text += value_piece(g);
        }
        text += "\n";
    }
    // w uses v twice, and the piece drawn for v can be ${V:v} or ${V:w}, which makes v refer to
    // itself directly or through w.
    if (g.one_in(2)) {
        text += "v=" + value_piece(g) + "\nw=${V:v}${V:v}\n";
    }
    return g.one_in(3) ? mutated(g, text) : text;
}

// Reads text in an expanding state, then reads every field, writes the file and tests a condition.
void read_and_use(outcomes& results, const std::string& text, bool control, const std::string& condition)
{
    test_support::capture_output out;
    // Declared before file, which receives its address, so the input is destroyed after the object
    // that reads it.
    memfile::memory_file input;
    input.create(memfile::format_other);
    input.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
    class expanding_state : public field_file::field_file_state_t {
    public:
        bool expand_values(const field_file::field_t&, const std::string&) const override { return true; }
    };
    std::unique_ptr<field_file> file;
    if (control) {
        file = std::make_unique<zodu_control::binary_control_file>(
            std::make_shared<control_file::build_control_file_state_t>());
    } else {
        file = std::make_unique<field_file>(std::make_shared<expanding_state>());
    }
    file->set_input_file(&input);
    // Every step has a run of its own: when reading throws halfway, the later steps still work on
    // the fields stored up to then. One text thus adds several outcomes, one for the read, one per
    // field and two for the last calls.
    results.run(text, [&] { file->read(); });
    for (const auto& entry : file->fields()) {
        results.run(text, [&] { file->field_value(entry.second->name()); });
    }
    results.run(text, [&] { file->fields_text(1, {}); });
    // The condition is added to the text just for the failure message; the file itself was read
    // without it.
    results.run(text + "\ncondition: " + condition, [&] { file->satisfies_expression(condition); });
}

std::string evaluated(fixed_clock_evaluator& evaluator, const std::string& text)
{
    // Turning the result into text is part of the action the callers measure, so an exception from
    // value_text() is counted like one from the evaluation.
    expr_value result;
    evaluator.evaluate(text, result);
    return result.value_text();
}

// The inputs that crashed, hung or exhausted memory before: each ends with its own kind.
TEST(ExpansionFuzz, InputsThatOnceFailedEndWithAClearKind)
{
    outcomes results;
    test_support::capture_output out;
    // Reads the text into a new control file and expands one field; both happen in one action, so
    // the kind may come from either.
    const auto expanded = [&](const std::string& text, const std::string& name) {
        return results.run(text, [&] {
            memfile::memory_file input;
            input.create(memfile::format_other);
            input.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
            zodu_control::binary_control_file file(std::make_shared<control_file::build_control_file_state_t>());
            file.set_input_file(&input);
            file.read();
            file.field_value(name);
        });
    };

    // Depends and A1 to A8 each ask for the next field inside 60 parentheses. One field stays
    // below the limit of 100 levels and two together pass it, so the expected error needs the
    // depth to carry over from one expansion into the next.
    std::string deep;
    for (int i = 0; i <= 8; ++i) {
        deep += (i == 0 ? std::string("Depends") : "A" + std::to_string(i)) + ": $(" + repeated("(", 60) +
                "getfield(\"A" + std::to_string(i + 1) + "\")" + repeated(")", 60) + ")\n";
    }
    EXPECT_EQ(expanded(deep, "Depends"), kind_of<libexpr::syntax_error>());

    // Depends and X1 to X27 each name the next field twice, so a full expansion would read X28
    // 2^28 = 268435456 times. X28 is empty and the result never grows, so a bound on its length
    // alone would not end this.
    std::string doubling = "Depends: ${F:X1}${F:X1}\n";
    for (int i = 1; i <= 27; ++i) {
        const std::string next = "${F:X" + std::to_string(i + 1) + "}";
        doubling += "X" + std::to_string(i) + ": " + next + next + "\n";
    }
    EXPECT_EQ(expanded(doubling + "X28:\n", "Depends"), kind_of<zodu_field::zodu_field_exception_invalid>());

    // Starting from one byte, the 21st of these 29 doublings passes the limit of 1048576 bytes.
    // The Date below stops at 20 doublings, exactly at the limit.
    EXPECT_EQ(expanded("Description: $(s=\"a\"" + repeated(",s+=s", 29) + ")\n", "Description"),
              kind_of<libexpr::libexpr_runtime_error>());
    // A megabyte Date and a 32 KB Build-Number from short expressions: checked once, read as values.
    EXPECT_EQ(expanded("Date: $(s=\"x\"" + repeated(",s+=s", 20) + ")\n", "Date"), "value");
    EXPECT_EQ(expanded("Build-Number: $(s=\"-\"" + repeated(",s+=s", 15) + ")\n", "Build-Number"), "value");

    // The stored text is harmless on its own line; the blank at the end or the line break appears
    // after expansion, so the refusal must look at the expanded value.
    for (const char* value : {"x${Space}", "a${Newline} b"}) {
        field_file file(std::make_shared<control_file::build_control_file_state_t>());
        file.store_field_text("A", value);
        EXPECT_EQ(results.run(value, [&] { file.fields_text(0, {}); }),
                  kind_of<zodu_field::zodu_field_exception_invalid>());
    }

    // One evaluator serves the three checks, so a failed evaluation must leave it usable for
    // time() and shell().
    fixed_clock_evaluator evaluator;
    EXPECT_EQ(results.run("s+=s", [&] { evaluated(evaluator, "s=\"a\"" + repeated(",s+=s", 29)); }),
              kind_of<libexpr::libexpr_runtime_error>());
    EXPECT_EQ(evaluated(evaluator, "time()"), "86400");
    EXPECT_EQ(results.run("shell", [&] { evaluated(evaluator, "shell(\"echo x\")"); }),
              kind_of<libexpr::undefined_function>());
}

TEST(ExpansionFuzz, GeneratedExpressionsEndWithAValueOrALibraryException)
{
    generator g(0x5eed0001);
    outcomes results;
    for (int i = 0; i < 3000; ++i) {
        std::string text = expression(g, 6, false);
        if (g.one_in(3)) {
            text = mutated(g, text);
        }
        // A new evaluator per expression leaves a and s undefined on the first run, so one
        // expression can't change the outcome of the next.
        fixed_clock_evaluator evaluator;
        results.run(text, [&] { evaluated(evaluator, text); });
        results.run(text, [&] { evaluated(evaluator, text); }); // again, over the variables it left
    }
    // Guards the generator itself: if nearly all inputs failed, or failed alike, the test would
    // prove little. Of 6000 runs more than 1000 must give a value, with at least five other kinds
    // beside it.
    EXPECT_GT(results.count("value"), 1000) << results.summary();
    EXPECT_GT(results.kinds(), 5u) << results.summary();
    EXPECT_EQ(results.count("foreign"), 0) << results.summary();
}

TEST(ExpansionFuzz, GeneratedControlFilesEndWithAValueOrALibraryException)
{
    generator g(0x5eed0002);
    outcomes results;
    for (int i = 0; i < 1000; ++i) {
        // Drawn in a statement of its own, so the text comes from the generator before the
        // condition does.
        const std::string text = control_text(g);
        // Even rounds read a binary control file with its build state, odd rounds a plain field
        // file whose state expands every value.
        read_and_use(results, text, i % 2 == 0, expression(g, 3, true));
    }
    EXPECT_GT(results.count("value"), 1000) << results.summary();
    EXPECT_GT(results.kinds(), 5u) << results.summary();
    EXPECT_EQ(results.count("foreign"), 0) << results.summary();
}

} // namespace
