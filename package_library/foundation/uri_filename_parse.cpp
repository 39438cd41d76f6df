// The parser of file names and URIs: splits a text once into the parts of a uri_filename.
#include "package_library/foundation/uri_filename.h"

#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/socket_services.h"
#include "package_library/foundation/uri_filename_messages.h"

namespace zodu_filename {

namespace {

using namespace characters;

// Text without "%" is its own decoding.
void decode_in_place(std::string& text)
{
    if (text.find('%') != std::string::npos) {
        text = uri_decode(text);
    }
}

bool all_digits(const std::string& text)
{
    for (const char c : text) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

std::string scheme_of_word(const std::string& word)
{
    if (word == "netbios" || word == "nb") {
        return "smb";
    }
    if (word == "nbs") {
        return "smbs";
    }
    return word;
}

} // namespace

// One parse of one text; run() gives the finished name or throws, leaving nothing half-built.
class uri_filename_parser {
public:
    explicit uri_filename_parser(const std::string& text) : f_text(text) {}

    uri_filename run();

private:
    void expand_tilde();
    void read_double_backslash();
    void read_unc_name();
    void read_drive();
    void scan();
    void read_uri_authority();
    void read_file_drive();
    void read_query_and_anchor();
    void add_segment(std::string segment);
    void check_windows_rules() const;
    void decode_uri_parts();

    std::string read_to_separator();
    void skip_separators();
    int decoded_character(std::size_t& pos) const;
    bool at_end() const { return f_pos >= f_text.size(); }
    [[noreturn]] void fail(parse_message message) const { throw_parse_error(message, f_text); }

    std::string f_text;
    std::size_t f_pos = 0;
    uri_filename f_name;
    bool f_unc = false;
    bool f_not_a_scheme = false;
    bool f_uri = false;
    bool f_reserved_name = false;
    bool f_bad_character = false;
};

uri_filename uri_filename_parser::run()
{
    expand_tilde();
    f_name.f_scheme = "file";
    f_name.f_is_bare_package_name = !f_text.empty();
    read_double_backslash();
    if (!f_unc) {
        read_drive();
    }
    scan();
    check_windows_rules();
    if (!f_name.f_scheme.empty() && !f_name.f_port.empty() && is_well_known_port(f_name.f_scheme, f_name.f_port)) {
        f_name.f_port.clear();
    }
    decode_uri_parts();
    // Taken from the decoded basename, so that a composed name (written with other escapes) parses
    // back to the same flag and extension.
    const std::string& basename = f_name.f_basename;
    f_name.f_is_bare_package_name = f_name.f_is_bare_package_name && zodu_util::is_valid_package_name(basename);
    const std::size_t dot = basename.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        f_name.f_extension = basename.substr(dot + 1);
    }
    // A parser runs once: its text and result are handed over, not copied.
    f_name.f_input_text = std::move(f_text);
    return std::move(f_name);
}

// "~" and "~/..." take the value of HOME (read wide, so folders with non-ASCII names work).
void uri_filename_parser::expand_tilde()
{
    if (f_text.empty() || f_text[0] != '~') {
        return;
    }
    if (f_text.size() > 1 && !is_separator(f_text[1])) {
        fail(parse_message::tilde_user);
    }
    std::string home;
    if (!zodu_util::read_environment_variable("HOME", home)) {
        return;
    }
    if (!home.empty() && home[0] == '~') {
        throw_parse_error(parse_message::home_tilde, home);
    }
    if (!uri_filename(home).has_absolute_path()) {
        throw_parse_error(parse_message::home_not_absolute, home);
    }
    f_text = home + f_text.substr(1);
}

void uri_filename_parser::read_double_backslash()
{
    if (f_text.compare(0, 2, "\\\\") != 0) {
        return;
    }
    if (f_text.size() > 2 && f_text[2] == '\\') {
        fail(parse_message::too_many_backslashes);
    }
    if (f_text.compare(0, 4, "\\\\.\\") == 0) {
        fail(parse_message::special_device_prefix);
    }
    f_pos = 2;
    if (f_text.compare(0, 4, "\\\\?\\") == 0) {
        const std::size_t word_start = 4;
        std::size_t end = word_start;
        while (end < f_text.size() && !is_separator(f_text[end])) {
            ++end;
        }
        const std::string word = f_text.substr(word_start, end - word_start);
        if (word != "UNC") {
            if (word.size() != 2 || !is_letter(word[0]) || word[1] != ':') {
                fail(parse_message::long_name_unknown);
            }
            f_name.f_is_bare_package_name = false;
            f_not_a_scheme = true;
            f_pos = word_start;
            return;
        }
        f_pos = end < f_text.size() ? end + 1 : end;
    }
    read_unc_name();
}

// \\domain[@option...]\share: options of digits are the port, "ssl" asks for "smbs".
void uri_filename_parser::read_unc_name()
{
    f_unc = true;
    f_name.f_scheme = "smb";
    const std::size_t start = f_pos;
    while (!at_end() && f_text[f_pos] != '@' && !is_separator(f_text[f_pos])) {
        ++f_pos;
    }
    f_name.f_domain = f_text.substr(start, f_pos - start);
    bool has_port = false;
    while (!at_end() && f_text[f_pos] == '@') {
        const std::size_t option_start = ++f_pos;
        while (!at_end() && f_text[f_pos] != '@' && !is_separator(f_text[f_pos])) {
            ++f_pos;
        }
        const std::string option = to_lower(f_text.substr(option_start, f_pos - option_start));
        if (all_digits(option)) {
            if (has_port) {
                fail(parse_message::unc_two_ports);
            }
            has_port = true;
            f_name.f_port = option;
        } else if (option == "ssl") {
            f_name.f_scheme = "smbs";
        }
    }
    skip_separators();
    if (at_end()) {
        fail(parse_message::unc_no_share);
    }
    const std::size_t share_start = f_pos;
    while (!at_end() && !is_separator(f_text[f_pos])) {
        ++f_pos;
    }
    f_name.f_share = f_text.substr(share_start, f_pos - share_start);
    // The server is written as a URI authority: empty, it would let the share be read as the server;
    // with a ":", part of it would be read as a port.
    if (f_name.f_domain.empty()) {
        fail(parse_message::empty_domain);
    }
    if (f_name.f_domain.find(':') != std::string::npos) {
        fail(parse_message::unc_server_colon);
    }
    // The share root \\srv\share is its root folder, as in smb://srv/share.
    if (at_end()) {
        f_name.f_path = "/";
    }
    f_name.f_is_bare_package_name = false;
    f_not_a_scheme = true;
}

void uri_filename_parser::read_drive()
{
    if (f_pos + 1 < f_text.size() && is_letter(f_text[f_pos]) && f_text[f_pos + 1] == ':') {
        f_name.f_drive = to_upper(f_text[f_pos]);
        f_name.f_is_bare_package_name = false;
        // What follows a drive is a path on it (as after "\\?\C:"): a URI has no drive to write.
        f_not_a_scheme = true;
        f_pos += 2;
    }
}

void uri_filename_parser::scan()
{
    std::string& path = f_name.f_path;
    path.reserve(path.size() + f_text.size() - f_pos);
    std::size_t segment_start = f_pos;
    // The length of the path before its last separator: the directory, taken once at the end.
    std::size_t directory_length = std::string::npos;
    char previous = 0;
    while (!at_end()) {
        const char c = f_text[f_pos];
        if (is_separator(c)) {
            if (previous != '/') {
                if (f_pos > segment_start) {
                    add_segment(f_text.substr(segment_start, f_pos - segment_start));
                }
                directory_length = path.size();
                f_name.f_is_bare_package_name = false;
                path += '/';
                previous = '/';
                f_not_a_scheme = true;
            }
            segment_start = ++f_pos;
        } else if (c == ':' && !f_not_a_scheme && f_text.compare(f_pos + 1, 2, "//") == 0) {
            read_uri_authority();
            previous = '/';
            segment_start = f_pos;
        } else if ((c == '?' || c == '#') && f_uri) {
            break;
        } else {
            path += c;
            previous = c;
            if (!is_scheme_character(c)) {
                f_not_a_scheme = true;
            }
            ++f_pos;
        }
    }
    if (directory_length != std::string::npos) {
        f_name.f_directory.assign(path, 0, directory_length);
    }
    f_name.f_basename = f_text.substr(segment_start, f_pos - segment_start);
    add_segment(f_name.f_basename);
    read_query_and_anchor();
}

// After "scheme://": domain (with credentials and port), the share of "smb", the drive of "file".
void uri_filename_parser::read_uri_authority()
{
    std::string& scheme = f_name.f_scheme;
    scheme = scheme_of_word(to_lower(f_name.f_path));
    f_name.f_path = "/";
    f_uri = true;
    f_pos += 3;
    skip_separators();
    if (scheme == "file") {
        read_file_drive();
        f_not_a_scheme = true;
        return;
    }
    std::string& domain = f_name.f_domain;
    domain = read_to_separator();
    skip_separators();
    if (scheme == "smb" || scheme == "smbs") {
        if (at_end()) {
            fail(parse_message::smb_no_share);
        }
        f_name.f_share = read_to_separator();
        skip_separators();
        // A name on a share is never a package to look up, whether written as UNC or as a URI.
        f_name.f_is_bare_package_name = false;
    }
    const std::size_t at = domain.find('@');
    if (at != std::string::npos) {
        const std::string credentials = domain.substr(0, at);
        const std::size_t colon = credentials.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == credentials.size()) {
            fail(parse_message::empty_credentials);
        }
        f_name.f_user = credentials.substr(0, colon);
        f_name.f_password = credentials.substr(colon + 1);
        domain.erase(0, at + 1);
    }
    const std::size_t colon = domain.find(':');
    if (colon != std::string::npos) {
        f_name.f_port = domain.substr(colon + 1);
        if (!all_digits(f_name.f_port)) {
            throw_parse_error(parse_message::port_not_digits, f_name.f_port);
        }
        domain.erase(colon);
    }
    if (domain.empty()) {
        fail(parse_message::empty_domain);
    }
    f_not_a_scheme = true;
}

// file:///C:/x, file://c|/x and file://C%3A/x name the drive C.
void uri_filename_parser::read_file_drive()
{
    std::size_t pos = f_pos;
    const int letter = decoded_character(pos);
    const int mark = decoded_character(pos);
    if (is_letter(letter) && (mark == ':' || mark == '|')) {
        f_name.f_drive = to_upper(letter);
        f_name.f_is_bare_package_name = false;
        f_pos = pos;
    }
}

void uri_filename_parser::read_query_and_anchor()
{
    auto ends_item = [this](bool stop_at_equal) {
        const char c = f_text[f_pos];
        return c == '&' || c == '#' || (stop_at_equal && c == '=');
    };
    if (!at_end() && f_text[f_pos] == '?') {
        ++f_pos;
        while (!at_end() && f_text[f_pos] != '#') {
            while (!at_end() && f_text[f_pos] == '&') {
                ++f_pos;
            }
            if (at_end() || f_text[f_pos] == '#') {
                break;
            }
            const std::size_t name_start = f_pos;
            while (!at_end() && !ends_item(true)) {
                if (is_c_space(f_text[f_pos])) {
                    fail(parse_message::query_name_space);
                }
                ++f_pos;
            }
            const std::string name = f_text.substr(name_start, f_pos - name_start);
            if (!at_end() && f_text[f_pos] == '=') {
                if (name.empty()) {
                    fail(parse_message::query_name_empty);
                }
                const std::size_t value_start = ++f_pos;
                while (!at_end() && !ends_item(true)) {
                    ++f_pos;
                }
                f_name.f_query_variables[name] = f_text.substr(value_start, f_pos - value_start);
            } else if (!name.empty()) {
                f_name.f_query_variables[name] = std::string();
            }
        }
    }
    if (!at_end() && f_text[f_pos] == '#') {
        f_name.f_anchor = f_text.substr(f_pos + 1);
    }
}

void uri_filename_parser::add_segment(std::string segment)
{
    if (zodu_util::is_reserved_device_name(segment)) {
        f_reserved_name = true;
    }
    if (!zodu_util::is_valid_filename_segment(segment)) {
        f_bad_character = true;
    }
    f_name.f_segments.push_back(std::move(segment));
}

// For names the operating system opens, the segments are checked as written and, for "file"/"smb"
// URIs, also as decoded: "con%2Etxt" and "a%7Cb" reach the disk as con.txt and a|b.
void uri_filename_parser::check_windows_rules() const
{
    if (!f_name.is_direct_path()) {
        return;
    }
    bool reserved = f_reserved_name;
    bool bad = f_bad_character;
    if (f_uri) {
        for (const std::string& segment : f_name.f_segments) {
            // A segment without "%" decodes to itself, checked already.
            if (segment.find('%') == std::string::npos) {
                continue;
            }
            const std::string decoded = uri_decode(segment);
            reserved = reserved || zodu_util::is_reserved_device_name(decoded);
            bad = bad || !zodu_util::is_valid_filename_segment(decoded);
        }
    }
    if (reserved) {
        fail(parse_message::reserved_device);
    }
    if (bad) {
        fail(parse_message::unsupported_character);
    }
}

void uri_filename_parser::decode_uri_parts()
{
    if (!f_uri) {
        return;
    }
    for (std::string& segment : f_name.f_segments) {
        decode_in_place(segment);
    }
    decode_in_place(f_name.f_directory);
    decode_in_place(f_name.f_path);
    decode_in_place(f_name.f_basename);
}

std::string uri_filename_parser::read_to_separator()
{
    const std::size_t start = f_pos;
    while (!at_end() && !is_separator(f_text[f_pos])) {
        ++f_pos;
    }
    return f_text.substr(start, f_pos - start);
}

void uri_filename_parser::skip_separators()
{
    while (!at_end() && is_separator(f_text[f_pos])) {
        ++f_pos;
    }
}

// The byte at pos, or the byte of "%XX" there; -1 at the end.
int uri_filename_parser::decoded_character(std::size_t& pos) const
{
    if (pos >= f_text.size()) {
        return -1;
    }
    const int byte = percent_byte_at(f_text, pos);
    if (byte >= 0) {
        pos += 3;
        return byte;
    }
    return static_cast<unsigned char>(f_text[pos++]);
}

void uri_filename::parse_text(const std::string& text)
{
    *this = uri_filename_parser(text).run();
}

} // namespace zodu_filename
