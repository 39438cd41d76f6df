#include "package_library/metadata/dependency_list.h"

#include <cctype>
#include <utility>

#include "package_library/foundation/debian_version.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/metadata/architecture.h"

namespace zodu_dependencies {

namespace {

[[noreturn]] void throw_invalid(const char* message)
{
    throw zodu_dependencies_exception_invalid(message);
}

constexpr const char k_not_equal_message[] =
    "'not equal' (!= or <>) as a dependency relationship operator is not acceptable";

bool is_white(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool is_version_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '.' || c == ':' || c == '~';
}

bool is_valid_version(const std::string& version)
{
    return !version.empty() && debian_version::validate_version_text(version.c_str(), nullptr, 0) == 1;
}

// Reads one field value entry by entry; every method leaves f_pos after what it read.
class dependency_parser {
public:
    explicit dependency_parser(const std::string& text) : f_text(text) {}

    dependency_list parse()
    {
        dependency_list list;
        for (;;) {
            skip_white();
            if (at_end()) {
                return list;
            }
            list.add_entry(read_entry());
        }
    }

private:
    bool at_end() const { return f_pos >= f_text.size(); }
    char current() const { return at_end() ? '\0' : f_text[f_pos]; }
    char at(std::size_t offset) const
    {
        return f_pos + offset < f_text.size() ? f_text[f_pos + offset] : '\0';
    }

    void skip_white()
    {
        while (!at_end() && is_white(f_text[f_pos])) {
            ++f_pos;
        }
    }

    dependency_entry read_entry()
    {
        std::string name = read_package_name();
        std::string version;
        std::int32_t relation = relation_none;
        skip_white();
        if (current() == '(') {
            ++f_pos;
            relation = read_operator();
            version = read_version();
        }
        bool negated = false;
        std::vector<std::string> architectures;
        skip_white();
        if (current() == '[') {
            ++f_pos;
            negated = read_architectures(architectures);
        }
        bool const alternative = read_separator();
        return dependency_entry(std::move(name), std::move(version), relation, alternative, negated,
                                std::move(architectures));
    }

    std::string read_package_name()
    {
        std::size_t const start = f_pos;
        while (!at_end()) {
            char const c = f_text[f_pos];
            if (is_white(c) || c == '|' || c == '(' || c == ',' || c == '[') {
                break;
            }
            ++f_pos;
        }
        std::string name = f_text.substr(start, f_pos - start);
        if (name.empty()) {
            throw_invalid("invalid dependency name (empty)");
        }
        if (!zodu_util::is_valid_package_name(name)) {
            throw_invalid("a dependency package name is not valid");
        }
        return name;
    }

    // Reads the operator right after "("; without one the relation is later-or-equal.
    std::int32_t read_operator()
    {
        char const first = current();
        char const second = at(1);
        if (first == '!' && second == '=') {
            throw_invalid(k_not_equal_message);
        }
        if (first == '<') {
            if (second == '<' || second == '=') {
                f_pos += 2;
                return second == '<' ? relation_earlier : relation_earlier_or_equal;
            }
            if (second == '>') {
                throw_invalid(k_not_equal_message);
            }
            throw_invalid("invalid dependency relationship operator ('<' by itself is not accepted by zodu, use '<=' "
                          "instead)");
        }
        if (first == '>') {
            if (second == '>' || second == '=') {
                f_pos += 2;
                return second == '>' ? relation_later : relation_later_or_equal;
            }
            throw_invalid("invalid dependency relationship operator ('>' by itself is not accepted by zodu, use '>=' "
                          "instead)");
        }
        if (first == '=') {
            ++f_pos;
            return relation_equal;
        }
        return relation_later_or_equal;
    }

    // Reads the version and the closing ")".
    std::string read_version()
    {
        skip_white();
        std::size_t const start = f_pos;
        while (!at_end() && is_version_character(f_text[f_pos])) {
            ++f_pos;
        }
        std::string version = f_text.substr(start, f_pos - start);
        if (!is_valid_version(version)) {
            throw_invalid("invalid dependency version");
        }
        skip_white();
        if (current() != ')') {
            if (at_end() || current() == ',' || current() == '|') {
                throw_invalid("invalid dependency version: missing ')'");
            }
            throw_invalid("invalid dependency version string");
        }
        ++f_pos;
        return version;
    }

    // Reads the names after "[" up to and including "]"; gives whether the list is negated.
    bool read_architectures(std::vector<std::string>& architectures)
    {
        skip_white();
        bool const negated = current() == '!';
        for (;;) {
            if (negated && !at_end()) {
                ++f_pos; // the "!" checked before
            }
            architectures.push_back(read_architecture_name());
            skip_white();
            if (current() == ']') {
                ++f_pos;
                return negated;
            }
            // At the end of the text the next (empty) name fails on its own.
            if (!at_end() && (current() == '!') != negated) {
                throw_invalid("when specifying architectures using the not (!) operator, either all or none of the "
                              "entries use the not operator, a mix is not acceptable.");
            }
        }
    }

    std::string read_architecture_name()
    {
        std::size_t const start = f_pos;
        while (!at_end() && f_text[f_pos] != ']' && !is_white(f_text[f_pos])) {
            ++f_pos;
        }
        std::string name = f_text.substr(start, f_pos - start);
        if (name.empty()) {
            throw_invalid("invalid architecture specification in control file");
        }
        zodu_architecture::arch_triplet const check(name, false);
        return name;
    }

    // Reads "," or "|" (giving true) or stops at the end of the text.
    bool read_separator()
    {
        skip_white();
        if (at_end()) {
            return false;
        }
        char const c = f_text[f_pos];
        if (c != ',' && c != '|') {
            throw_invalid("invalid dependency list, comma (,) or end of list expected");
        }
        ++f_pos;
        return c == '|';
    }

    const std::string& f_text;
    std::size_t f_pos = 0;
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
    : f_package_name(std::move(package_name)),
      f_version(std::move(version)),
      f_relation(relation),
      f_alternative_follows(alternative_follows),
      f_architectures_negated(architectures_negated),
      f_architectures(std::move(architectures))
{
}

std::string dependency_entry::dependency_text(bool omit_architectures) const
{
    std::string text = f_package_name;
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
            if (f_architectures_negated) {
                text += '!';
            }
            text += f_architectures[i];
        }
        text += ']';
    }
    return text;
}

dependency_list parse_dependency_list(const std::string& value)
{
    return dependency_parser(value).parse();
}

} // namespace zodu_dependencies
