/*
 * Parses a dependency field into entries, or checks it without making any, and prints entries back
 * as text. Both public parse functions run the same parser: with a list it adds each entry once
 * its separator is read, and with a null list it just reports the first error. One position moves
 * through the text, and each reading step starts where the one before it stopped, so their order
 * is the grammar: name, version, architectures, separator. Syntax errors travel up as false
 * results with a message, which the list-building function turns into an exception.
 */
#include "package_library/metadata/dependency_list.h"

#include <cstdint>
#include <utility>

#include "package_library/foundation/debian_version.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/text_spaces.h"
#include "package_library/metadata/architecture.h"

namespace zodu_dependencies {

namespace {

// Being noreturn, it lets the switch in operator_to_string() end in throwing cases without a
// return value.
[[noreturn]] void throw_invalid(const char* message)
{
    throw zodu_dependencies_exception_invalid(message);
}

constexpr const char k_not_equal_message[] =
    "'not equal' (!= or <>) as a dependency relationship operator is not acceptable";

using text_spaces::is_space;

// Decides just where a version stops in the text; whether the bytes form a valid version is
// checked afterwards by is_valid_version().
constexpr bool is_version_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.' || c == ':' || c == '~';
}

// The opening brackets are in the set so that "a(1)" and "a[x]" need no space after the name.
// Other bytes, ")" and "]" included, stay in the name and are left to the name check.
constexpr bool ends_package_name(char c)
{
    return is_space(c) || c == '|' || c == '(' || c == ',' || c == '[';
}

// The classes of the bytes the parser steps over, one table look-up per byte: white space, the end
// of a package name, a version's bytes.
constexpr std::uint8_t white_byte = 1;
// Each class is one bit, as a byte can be in several: a space is white and also ends a name, which
// gives 1 | 2 = 3.
constexpr std::uint8_t name_end_byte = 2;
constexpr std::uint8_t version_byte = 4;

struct byte_classes {
    std::uint8_t of[256] = {};
    constexpr byte_classes()
    {
        // The counter is an int because an 8-bit one would wrap to 0 before reaching 256.
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            of[c] = static_cast<std::uint8_t>((is_space(byte) ? white_byte : 0) |
                                              (ends_package_name(byte) ? name_end_byte : 0) |
                                              (is_version_character(byte) ? version_byte : 0));
        }
    }
};

constexpr byte_classes parsed_bytes;

bool is_valid_version(std::string_view version)
{
    return !version.empty() && debian_version::version_text_error(version) == nullptr;
}

// Reads one field value entry by entry, into a list or only to check it. A syntax error stops the
// parse with its text in error() (no exception: checks meet thousands of them in Debian's lists);
// an invalid architecture name throws. Every method leaves f_pos after what it read.
class dependency_parser {
public:
    // The parser keeps a view of the text and a plain pointer to the list, so both must outlive
    // it. A null list means check only.
    dependency_parser(std::string_view text, dependency_list* list) : f_text(text), f_list(list) {}

    // True when the whole text parsed.
    bool parse()
    {
        for (;;) {
            skip_white();
            // The end is tested before each entry, so blank text parses to no entries and "a, " to
            // one. In "a,,b" the second comma starts an entry and fails as an empty name.
            if (at_end()) {
                return true;
            }
            if (!read_entry()) {
                return false;
            }
        }
    }

    const char* error() const { return f_error; }

private:
    bool at_end() const { return f_pos >= f_text.size(); }
    // Whether the byte at f_pos is of the class.
    bool current_is(std::uint8_t byte_class) const
    {
        // Without the cast to unsigned char, a byte above 127 could be a negative index where char
        // is signed.
        return !at_end() && (parsed_bytes.of[static_cast<unsigned char>(f_text[f_pos])] & byte_class) != 0;
    }
    // Gives a null byte at the end of the text, so callers can compare without a bounds test. A
    // null byte inside the text looks the same, and at_end() tells the two apart.
    char current() const { return at_end() ? '\0' : f_text[f_pos]; }
    char at(std::size_t offset) const { return f_pos + offset < f_text.size() ? f_text[f_pos + offset] : '\0'; }

    bool fail(const char* message)
    {
        // The result is false so that a reading method can record its message and stop in a single
        // return statement.
        f_error = message;
        return false;
    }

    void skip_white()
    {
        while (current_is(white_byte)) {
            ++f_pos;
        }
    }

    bool read_entry()
    {
        std::string_view name;
        if (!read_package_name(name)) {
            return false;
        }
        std::string_view version;
        std::int32_t relation = relation_none;
        skip_white();
        if (current() == '(') {
            ++f_pos;
            // The short circuit matters: the version is read from where the operator ended, and is
            // not tried after a refused operator.
            if (!read_operator(relation) || !read_version(version)) {
                return false;
            }
        }
        bool negated = false;
        std::vector<std::string> architectures;
        skip_white();
        if (current() == '[') {
            ++f_pos;
            if (!read_architectures(architectures, negated)) {
                return false;
            }
        }
        // Whether an alternative follows is known once the separator is read, so the entry is
        // added last; an entry that fails on the way never reaches the list.
        bool alternative = false;
        if (!read_separator(alternative)) {
            return false;
        }
        if (f_list != nullptr) {
            // The name and version are views into the field text until here, where the entry gets
            // its own copies and no longer depends on that text.
            f_list->add_entry(dependency_entry(std::string(name), std::string(version), relation, alternative, negated,
                                               std::move(architectures)));
        }
        return true;
    }

    bool read_package_name(std::string_view& name)
    {
        std::size_t const start = f_pos;
        while (!at_end() && !current_is(name_end_byte)) {
            ++f_pos;
        }
        name = f_text.substr(start, f_pos - start);
        if (name.empty()) {
            return fail("invalid dependency name (empty)");
        }
        if (!zodu_util::is_valid_package_name(name)) {
            return fail("a dependency package name is not valid");
        }
        return true;
    }

    // Reads the operator right after "("; without one the relation is later-or-equal.
    bool read_operator(std::int32_t& relation)
    {
        char const first = current();
        char const second = at(1);
        // Set first for a version written alone: "(1.0)" matches no operator below, so f_pos stays
        // on the "1". A lone "!" also gets through here and then fails as an empty version.
        relation = relation_later_or_equal;
        if (first == '!' && second == '=') {
            return fail(k_not_equal_message);
        }
        if (first == '<') {
            // Both bytes are looked at before f_pos moves, so "<<" and "<=" are taken whole and a
            // refused operator leaves the position alone.
            if (second == '<' || second == '=') {
                f_pos += 2;
                relation = second == '<' ? relation_earlier : relation_earlier_or_equal;
                return true;
            }
            if (second == '>') {
                return fail(k_not_equal_message);
            }
            return fail("invalid dependency relationship operator ('<' by itself is not accepted by zodu, use '<=' "
                        "instead)");
        }
        if (first == '>') {
            if (second == '>' || second == '=') {
                f_pos += 2;
                relation = second == '>' ? relation_later : relation_later_or_equal;
                return true;
            }
            return fail("invalid dependency relationship operator ('>' by itself is not accepted by zodu, use '>=' "
                        "instead)");
        }
        if (first == '=') {
            // Takes one byte, so in "(==1)" the second "=" is left over and makes the version
            // empty, which is an error.
            ++f_pos;
            relation = relation_equal;
        }
        return true;
    }

    // Reads the version and the closing ")".
    bool read_version(std::string_view& version)
    {
        // White space is accepted here, after the operator, but not before it: in "( >= 1)" the
        // operator step sees a space and takes nothing, then the version starts at ">" and is
        // empty.
        skip_white();
        std::size_t const start = f_pos;
        while (current_is(version_byte)) {
            ++f_pos;
        }
        version = f_text.substr(start, f_pos - start);
        if (!is_valid_version(version)) {
            return fail("invalid dependency version");
        }
        skip_white();
        if (current() != ')') {
            // Picks the message by what follows: "a (1.0, b" stops at a comma and lacks its
            // bracket, while "a (1.0 2)" stops at a stray "2" within the version.
            if (at_end() || current() == ',' || current() == '|') {
                return fail("invalid dependency version: missing ')'");
            }
            return fail("invalid dependency version string");
        }
        ++f_pos;
        return true;
    }

    // Reads the names after "[" up to and including "]", and whether the list is negated.
    bool read_architectures(std::vector<std::string>& architectures, bool& negated)
    {
        skip_white();
        // The first name settles negation for the whole list; later names are compared with it.
        negated = current() == '!';
        for (;;) {
            // For "[!x !y]" the first pass steps over the "!" seen above and the second over the
            // one that the mix test below has matched. Each pass takes at least one byte or fails
            // on an empty name, so the loop ends.
            if (negated && !at_end()) {
                ++f_pos; // the "!" checked before
            }
            std::string name;
            if (!read_architecture_name(name)) {
                return false;
            }
            architectures.push_back(std::move(name));
            skip_white();
            if (current() == ']') {
                ++f_pos;
                return true;
            }
            // At the end of the text the next (empty) name fails on its own.
            if (!at_end() && (current() == '!') != negated) {
                return fail("when specifying architectures using the not (!) operator, either all or none of the "
                            "entries use the not operator, a mix is not acceptable.");
            }
        }
    }

    bool read_architecture_name(std::string& name)
    {
        std::size_t const start = f_pos;
        // White space or "]" ends a name, so a comma does not separate names: "x,y" is checked as
        // a single one. "[]" gives an empty name and fails.
        while (!at_end() && f_text[f_pos] != ']' && !is_space(f_text[f_pos])) {
            ++f_pos;
        }
        name.assign(f_text.substr(start, f_pos - start));
        if (name.empty()) {
            return fail("invalid architecture list in control file");
        }
        // Constructed for the check its constructor makes; the object itself is not used.
        zodu_architecture::arch_triplet const check(name, false);
        return true;
    }

    // Reads "," or "|" (alternative true) or stops at the end of the text.
    bool read_separator(bool& alternative)
    {
        skip_white();
        alternative = false;
        // The end of the text counts as a separator, so the last entry needs no comma.
        if (at_end()) {
            return true;
        }
        char const c = f_text[f_pos];
        if (c != ',' && c != '|') {
            return fail("invalid dependency list, comma (,) or end of list expected");
        }
        ++f_pos;
        alternative = c == '|';
        return true;
    }

    std::string_view f_text;
    dependency_list* f_list;
    std::size_t f_pos = 0;
    // Points to string constants, which is why dependency_list_error() can return it after the
    // parser is gone. A message built at run time would dangle there.
    const char* f_error = nullptr;
};

} // namespace

std::string operator_to_string(std::int32_t relation)
{
    switch (relation) {
    case relation_earlier:
        return "<<";
    case relation_earlier_or_equal:
        return "<=";
    case relation_equal:
        return "=";
    case relation_later_or_equal:
        // Later-or-equal prints as nothing because the parser reads a version alone as that
        // relation: "a (>= 1)" becomes "a (1)" and parses back the same.
        return "";
    case relation_later:
        return ">>";
    case relation_none:
        throw_invalid("unexpected operator \"any\" for a dependency in operator_to_string()");
    case relation_not_equal:
        throw_invalid("unexpected operator \"ne\" for a dependency in operator_to_string()");
    default:
        throw_invalid("unexpected operator for a dependency in operator_to_string()");
    }
}

dependency_entry::dependency_entry(std::string package_name, std::string version, std::int32_t relation,
                                   bool alternative_follows, bool architectures_negated,
                                   std::vector<std::string> architectures)
    : f_package_name(std::move(package_name)), f_version(std::move(version)), f_relation(relation),
      f_alternative_follows(alternative_follows), f_architectures_negated(architectures_negated),
      f_architectures(std::move(architectures))
{
}

std::string dependency_entry::dependency_text(bool omit_architectures) const
{
    std::string text = f_package_name;
    // Without a version the relation is not looked at, so relation_none does not reach
    // operator_to_string(). An entry that has a version and relation_none throws here.
    if (!f_version.empty()) {
        std::string const op = operator_to_string(f_relation);
        text += " (";
        if (!op.empty()) {
            text += op + " ";
        }
        text += f_version + ")";
    }
    if (!omit_architectures && !f_architectures.empty()) {
        text += " [";
        for (std::size_t i = 0; i < f_architectures.size(); ++i) {
            if (i > 0) {
                text += ' ';
            }
            // The mark is repeated before each name, as the parser refuses a mix: two negated
            // names print as " [!x !y]".
            if (f_architectures_negated) {
                text += '!';
            }
            text += f_architectures[i];
        }
        text += ']';
    }
    return text;
}

dependency_list parse_dependency_list(std::string_view value)
{
    dependency_list list;
    dependency_parser parser(value, &list);
    // On failure the entries already collected are dropped with the list, so a caller gets the
    // whole field or an exception.
    if (!parser.parse()) {
        throw_invalid(parser.error());
    }
    return list;
}

const char* dependency_list_error(std::string_view value)
{
    dependency_parser parser(value, nullptr);
    return parser.parse() ? nullptr : parser.error();
}

} // namespace zodu_dependencies
