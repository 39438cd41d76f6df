// Debian's own package lists read as control files: every stanza reads, the known fields validate
// except for the Debian usages this system refuses, and dependency fields print back as they parse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_fields.h"
#include "package_library/metadata/control_values.h"
#include "package_library/metadata/dependency_list.h"
#include "tests/support/capture_output.h"
#include "tests/support/package_lists.h"
#include "tests/support/temp_dir.h"

using zodu_control::binary_control_file;
using zodu_control::control_file;

namespace {

// The entries of list printed back: ", " between groups and " | " between alternatives.
std::string printed_list(const zodu_dependencies::dependency_list& list)
{
    std::string text;
    for (std::int32_t i = 0; i < list.entry_count(); ++i) {
        const auto& entry = list.entry_at(i);
        text += entry.dependency_text(false);
        if (i + 1 < list.entry_count()) {
            text += entry.alternative_follows() ? " | " : ", ";
        }
    }
    return text;
}

bool same_entries(const zodu_dependencies::dependency_list& a, const zodu_dependencies::dependency_list& b)
{
    if (a.entry_count() != b.entry_count()) {
        return false;
    }
    for (std::int32_t i = 0; i < a.entry_count(); ++i) {
        if (!(a.entry_at(i) == b.entry_at(i))) {
            return false;
        }
    }
    return true;
}

// The name of the field of file that was read at line, "" when none was.
std::string field_at_line(const zodu_field::field_file& file, std::int32_t line)
{
    for (const auto& entry : file.fields()) {
        if (entry.second->line_number() == line) {
            return entry.second->name();
        }
    }
    return std::string();
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trimmed(const std::string& text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && is_space(text[b])) {
        ++b;
    }
    while (e > b && is_space(text[e - 1])) {
        --e;
    }
    return text.substr(b, e - b);
}

// The items of text between separators (any character of separators), trimmed, empty ones dropped.
std::vector<std::string> items_of(const std::string& text, const char* separators)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::string item =
            trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!item.empty()) {
            items.push_back(item);
        }
        if (end == std::string::npos) {
            return items;
        }
        start = end + 1;
    }
}

// Debian names that this system's name rule refuses: "+" last or before "." (g++, aewm++, libgetfem5++).
bool is_refused_debian_name(const std::string& name)
{
    return !name.empty() && (name.back() == '+' || name.find("+.") != std::string::npos);
}

// The Debian usages of a relation list that this system refuses: an architecture qualifier
// ("python3:any") or a refused name.
bool has_refused_debian_relation(const std::string& value)
{
    for (const std::string& item : items_of(value, ",|")) {
        const std::string name = item.substr(0, item.find_first_of(" ([<"));
        if (name.find(':') != std::string::npos || is_refused_debian_name(name)) {
            return true;
        }
    }
    return false;
}

// A Provides item that this system refuses: a versioned provide ("name (= 1.0)") or a refused name.
bool is_refused_provide(const std::string& item)
{
    return item.find(" (= ") != std::string::npos || is_refused_debian_name(item);
}

// Sections Debian added after this system's table.
const std::set<std::string> newer_debian_sections = {"golang", "javascript", "rust", "tasks"};

std::string section_name(const std::string& value)
{
    const std::size_t slash = value.find('/');
    return slash == std::string::npos ? value : value.substr(slash + 1);
}

// Whether the check of field should fail on value, from what Debian writes there.
bool expected_to_fail(const std::string& field, const std::string& value)
{
    if (field == "Provides") {
        for (const std::string& item : items_of(value, ",")) {
            if (is_refused_provide(item)) {
                return true;
            }
        }
        return false;
    }
    if (field == "Section") {
        return newer_debian_sections.count(section_name(value)) != 0;
    }
    if (field == "Homepage") {
        // ftp and gopher addresses, and addresses written with their scheme twice ("http://http://").
        const bool web = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
        const std::size_t host = value.find("://") + 3;
        const std::string domain = value.substr(host, value.find('/', host) - host);
        return !web || domain.empty() || domain.back() == ':';
    }
    return false;
}

struct failure_summary {
    std::map<std::string, int> count;                      // failing values by field name
    std::map<std::string, std::vector<std::string>> shown; // a few of them
    void add(const std::string& field, const std::string& text)
    {
        ++count[field];
        if (shown[field].size() < 3) {
            shown[field].push_back(text);
        }
    }
};

TEST(DebianPackageLists, EveryStanzaReadsAndValidates)
{
    test_support::temp_dir folder;
    std::string source;
    const std::string path = test_support::decompress_package_list(folder, &source);
    if (path.empty()) {
        GTEST_SKIP() << "no package list under /var/lib/apt/lists (run apt-get update to get one)";
    }
    std::cout << "package list: " << source << "\n";
    memfile::memory_file input;
    input.read_file(zodu_filename::uri_filename(path));

    test_support::capture_output out;
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    file.set_input_file(&input);
    failure_summary failures;   // every failing value, by field
    failure_summary unexpected; // values whose result differs from the expectation
    int stanzas = 0;
    int dependency_values = 0;
    std::vector<std::string> round_trip_failures;
    for (;;) {
        file.clear_fields();
        out.clear();
        const bool read = file.read();
        if (file.fields().empty()) {
            break;
        }
        ++stanzas;
        std::set<std::string> failed;
        std::vector<std::string> reader_reports;
        const std::string prefix = "control:" + file.input_filename() + ":";
        for (const auto& message : out.messages()) {
            const std::string& text = message.get_text();
            if (text.rfind(prefix, 0) == 0) {
                failed.insert(field_at_line(file, std::atoi(text.c_str() + prefix.size())));
            } else {
                reader_reports.push_back(text);
            }
        }
        if (!read) {
            // The one check that throws on Debian data: package names ending in "+".
            const std::string package = file.get_field_info("Package")->raw_value();
            failures.add("Package", package);
            const std::string report = "\"invalid name \"" + package + "\" for the Package field\"";
            if (!is_refused_debian_name(package) || reader_reports != std::vector<std::string>{report}) {
                unexpected.add("Package", package);
            }
            continue;
        }
        for (const std::string& text : reader_reports) {
            unexpected.add("(reader)", text);
        }
        for (const auto& entry : file.fields()) {
            const std::string& name = entry.second->name();
            const std::string& value = entry.second->raw_value();
            const bool dependency = dynamic_cast<control_file::dependency_field_t*>(entry.second.get()) != nullptr;
            const bool has_failed = failed.count(name) != 0;
            if (has_failed) {
                failures.add(name, value);
            }
            if (has_failed != (dependency ? has_refused_debian_relation(value) : expected_to_fail(name, value))) {
                unexpected.add(name, value);
            }
            if (!dependency || has_failed) {
                continue;
            }
            ++dependency_values;
            const auto list = zodu_dependencies::parse_dependency_list(value);
            const std::string printed = printed_list(list);
            if (!same_entries(list, zodu_dependencies::parse_dependency_list(printed)) &&
                round_trip_failures.size() < 5) {
                round_trip_failures.push_back(value + " printed as " + printed);
            }
        }
    }
    std::cout << stanzas << " stanzas, " << dependency_values << " valid dependency values printed back\n";
    for (const auto& [field, count] : failures.count) {
        std::cout << "  " << field << ": " << count << " values refused, as";
        for (const auto& text : failures.shown[field]) {
            std::cout << " [" << text.substr(0, 80) << "]";
        }
        std::cout << "\n";
    }
    EXPECT_GT(stanzas, 0);
    EXPECT_GT(dependency_values, 0);
    for (const auto& [field, count] : unexpected.count) {
        ADD_FAILURE() << field << ": " << count << " values differ from the expectation, such as \""
                      << unexpected.shown[field][0] << "\"";
    }
    for (const std::string& failure : round_trip_failures) {
        ADD_FAILURE() << "dependency text does not parse back equal: " << failure;
    }
}

} // namespace
