// Reading the repository lines of a sources list.
#include "package_library/database/sources_list.h"

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/text_spaces.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/foundation/zodu_exception.h"

// Turns the text of a sources list into entries and later uses those entries to put a password
// back into a location. parse_sources_list cuts comments and blanks from each line and hands what
// is left to parse_line, which moves one line_reader from left to right over type, options, URI,
// distribution and components. The order matters, because each step starts where the reader
// stopped. An entry is appended only when its whole line has been accepted, so a throw leaves no
// half-read entry. with_source_password does no parsing of list lines; it compares its text with
// the URIs of finished entries.
source_entry_t::source_entry_t(std::string type, options_t options, std::string uri, std::string distribution,
                               std::vector<std::string> components)
    : f_type(std::move(type)), f_options(std::move(options)), f_uri(std::move(uri)),
      f_distribution(std::move(distribution)), f_components(std::move(components))
{
}

namespace {

using text_spaces::is_space;

// Reads one line's pieces; position p moves along the line.
class line_reader {
public:
    // Keeps a reference and makes no copy, so the string must outlive the reader.
    explicit line_reader(const std::string& line) : f_line(line) {}

    bool at_end() const { return f_pos >= f_line.size(); }
    // Does no bounds check: callers test at_end() first, and also call advance() only on a
    // character they have seen, which keeps f_pos from passing the end of the line.
    char current() const { return f_line[f_pos]; }
    void skip_spaces()
    {
        while (!at_end() && is_space(current())) {
            ++f_pos;
        }
    }
    // The text up to white space (or one of the stop characters).
    std::string token(const char* stops = "")
    {
        // Stops in front of the delimiter without consuming it, so the caller can still see
        // whether a blank, a stop character or the end follows. The result is empty when the
        // position is already on a delimiter.
        const std::size_t start = f_pos;
        while (!at_end() && !is_space(current()) && std::string(stops).find(current()) == std::string::npos) {
            ++f_pos;
        }
        return f_line.substr(start, f_pos - start);
    }
    void advance() { ++f_pos; }
    std::string rest() const { return f_line.substr(f_pos); }
    [[noreturn]] void fail(const std::string& message) const
    {
        throw didize::didize_exception_invalid(message + " \"" + f_line + "\"");
    }

private:
    const std::string& f_line;
    std::size_t f_pos = 0;
};

// Expects the reader on the opening bracket and leaves it on the first character after the closing
// one and its blanks. For "[arch=amd64 extra]" the map holds arch with "amd64" and extra with an
// empty value.
source_entry_t::options_t read_options(line_reader& reader)
{
    source_entry_t::options_t options;
    reader.advance();
    for (;;) {
        reader.skip_spaces();
        // The end of the line before a closing bracket is an error; without this test current()
        // would be read past the text.
        if (reader.at_end()) {
            reader.fail("invalid option definitions in sources.list");
        }
        if (reader.current() == ']') {
            reader.advance();
            break;
        }
        // The bracket is a stop character so that it may follow the last option without a blank.
        // At least one character is taken here, since blanks and the bracket were handled above,
        // so the loop always advances.
        const std::string token = reader.token("]");
        const std::size_t equal = token.find('=');
        if (equal == std::string::npos) {
            options[token] = "";
        } else {
            // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". A repeated key
            // keeps its last value.
            options[token.substr(0, equal)] = token.substr(equal + 1);
        }
    }
    reader.skip_spaces();
    return options;
}

void parse_line(const std::string& line, std::vector<source_entry_t>& entries)
{
    line_reader reader(line);
    const std::string type = reader.token();
    // The type token ended at the end of the line, so nothing follows it. This is tested before
    // the type's spelling, so a lone unknown word gets this message too.
    if (reader.at_end()) {
        throw didize::didize_exception_invalid("a line in a sources.list file cannot only include a type (" + line +
                                               ")");
    }
    if (type != "deb" && type != "deb-src" && type != "zodu" && type != "zodu-src") {
        throw didize::didize_exception_invalid("unknown sources.list type \"" + type + "\"");
    }
    reader.skip_spaces();
    source_entry_t::options_t options;
    if (!reader.at_end() && reader.current() == '[') {
        options = read_options(reader);
    }
    if (reader.at_end()) {
        reader.fail("URI missing in sources.list");
    }
    // The drive path is tested on the raw rest of the line, before token() is used, because
    // token() would cut the path at its first blank. Only the backslash form is caught here;
    // "C:/dir" takes the ordinary route below and ends at its first blank.
    const std::string rest = reader.rest();
    if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') {
        // A drive path may hold blanks: two blanks separate it from the distribution.
        const std::size_t blank = rest.rfind(' ');
        if (blank == std::string::npos || blank < 1) {
            return;
        }
        // For "C:\My Repo  ./" the last blank is at 11, so the first 10 characters "C:\My Repo"
        // become the URI and "./" the distribution. Everything after the last blank is the
        // distribution, so such an entry has no components.
        entries.emplace_back(type, options, rest.substr(0, blank - 1), rest.substr(blank + 1),
                             std::vector<std::string>());
        return;
    }
    const std::string uri = reader.token();
    reader.skip_spaces();
    if (reader.at_end()) {
        reader.fail("distribution missing in sources.list");
    }
    const std::string distribution = reader.token();
    reader.skip_spaces();
    // A distribution ending in "/" must stand alone: "./" is accepted at the end of a line, "./
    // main" is refused. A distribution without the slash may have no components at all.
    if (!distribution.empty() && distribution.back() == '/' && !reader.at_end()) {
        reader.fail("distribution ends with / and yet the line includes components in sources.list");
    }
    std::vector<std::string> components;
    while (!reader.at_end()) {
        components.push_back(reader.token());
        reader.skip_spaces();
    }
    entries.emplace_back(type, options, uri, distribution, components);
}

} // namespace

namespace didize {

void parse_sources_list(memfile::memory_file& file, std::vector<source_entry_t>& entries)
{
    // Lines are read from a working copy, so compressed and plain input share the loop below and
    // the caller's file is not replaced by its decompressed text.
    memfile::memory_file text;
    if (file.is_compressed()) {
        file.decompress_into(text);
    } else {
        file.copy(text);
    }
    std::int64_t offset = 0;
    std::string line;
    while (text.read_text_line(offset, line)) {
        // A "#" starts a comment wherever it stands, even inside a URI. Without one, find() gives
        // npos and substr() keeps the whole line. Lines left empty are skipped, not treated as
        // errors.
        const std::string trimmed = text_spaces::trimmed(line.substr(0, line.find('#')));
        if (!trimmed.empty()) {
            parse_line(trimmed, entries);
        }
    }
}

std::string with_source_password(const std::string& text, const std::vector<source_entry_t>& entries)
{
    const std::size_t marker = text.find("://");
    // A quick way out for text without a scheme or without any "@" after it. An "@" in the path
    // also gets past this test, but the comparison with each entry below then decides.
    if (marker == std::string::npos || text.find('@', marker) == std::string::npos) {
        return text;
    }
    for (const source_entry_t& entry : entries) {
        zodu_filename::uri_filename source;
        try {
            source = zodu_filename::uri_filename(entry.uri());
        } catch (const std::exception&) {
            continue; // a line that names no location
        }
        if (source.user_part().empty() || source.password_part().empty()) {
            continue;
        }
        const std::string scheme = source.scheme_part() + "://";
        std::string server = scheme + source.user_part() + "@" + source.domain_part();
        if (!source.port_part().empty()) {
            server += ":" + source.port_part();
        }
        if (text.compare(0, server.size(), server) != 0 ||
            (text.size() > server.size() && std::string("/\\?#").find(text[server.size()]) == std::string::npos)) {
            continue;
        }
        return scheme + source.user_part() + ":" + source.password_part() +
               text.substr(scheme.size() + source.user_part().size());
    }
    return text;
}

} // namespace didize
