/*
 * Builds the text of a GET request and takes a reply header apart. The header arrives byte by byte
 * through add(), which gathers a line and hands it to end_line(): the first line becomes the
 * status line, later ones become fields, and any step other than "more" ends the collecting.
 * status_code(), find_field() and parse_content_length() then work on the collected text and
 * report bad input by their return value, not by throwing.
 */
#include "package_library/foundation/http_client_message.h"

#include "package_library/foundation/base64.h"

namespace http_client {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text)
{
    // A text of blanks only moves begin up to end, so the second loop does not run and the result
    // is empty.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) {
        ++begin;
    }
    while (end > begin && is_blank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const std::string& field, const char* name)
{
    // Both texts must end together: "Content" does not match "Content-Length", although the loop
    // meets no differing character.
    std::size_t i = 0;
    for (; i < field.size() && name[i] != 0; ++i) {
        if (ascii_lower(field[i]) != ascii_lower(name[i])) {
            return false;
        }
    }
    return i == field.size() && name[i] == 0;
}

} // namespace

std::string compose_request(const std::string& target, const std::string& host, const std::string& user,
                            const std::string& password)
{
    // Empty etag and modified texts leave out both conditional fields.
    return compose_request(target, host, user, password, std::string(), std::string());
}

std::string compose_request(const std::string& target, const std::string& host, const std::string& user,
                            const std::string& password, const std::string& etag, const std::string& modified)
{
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!user.empty() && !password.empty()) {
        const std::string credentials = user + ":" + password;
        request += "Authorization: Basic " + base64_encode(credentials.data(), credentials.size()) + "\r\n";
    }
    if (!etag.empty()) {
        request += "If-None-Match: " + etag + "\r\n";
    }
    if (!modified.empty()) {
        request += "If-Modified-Since: " + modified + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    return request;
}

reply_header_reader::step reply_header_reader::add(char c)
{
    // Line ends count too: byte 65536 is still taken, byte 65537 is refused.
    if (++f_size > kMaxHeaderSize) {
        return step::too_large;
    }
    // A "\r" is held back until the next byte confirms the line end; a "\n" without it ends the
    // line as well.
    if (f_after_cr) {
        f_after_cr = false;
        return c == '\n' ? end_line() : step::bad_line_end;
    }
    if (c == '\r') {
        f_after_cr = true;
        return step::more;
    }
    if (c == '\n') {
        return end_line();
    }
    f_line += c;
    return step::more;
}

reply_header_reader::step reply_header_reader::end_line()
{
    // The swap also leaves f_line empty for the next line.
    std::string line;
    line.swap(f_line);
    if (!f_status_read) {
        f_status_read = true;
        f_header.status_line = std::move(line);
        return step::more;
    }
    // Without a colon the whole line becomes the name and the value stays empty.
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    if (name.empty()) {
        return step::done;
    }
    std::string value = colon == std::string::npos ? std::string() : trimmed(line.substr(colon + 1));
    f_header.fields.emplace_back(std::move(name), std::move(value));
    return step::more;
}

int status_code(const std::string& status_line)
{
    if (status_line.compare(0, 9, "HTTP/1.0 ") != 0 && status_line.compare(0, 9, "HTTP/1.1 ") != 0) {
        return -2;
    }
    // The code is the number in the 4 characters after the version; only blanks may follow it there.
    const std::string field = status_line.substr(9, 4);
    // "HTTP/1.1 200 OK" gives the field "200 " and the code 200; "20x " stops at the x and gives
    // -1.
    int code = 0;
    std::size_t i = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        code = code * 10 + (field[i] - '0');
    }
    if (i == 0) {
        return -1;
    }
    for (; i < field.size(); ++i) {
        if (!is_blank(field[i])) {
            return -1;
        }
    }
    return code;
}

bool is_redirect(int code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

const std::string* find_field(const reply_header& header, const char* name)
{
    // Field names are ASCII tokens; a later field of the same name replaces an earlier one.
    const std::string* found = nullptr;
    for (const auto& [field, value] : header.fields) {
        if (same_name(field, name)) {
            found = &value;
        }
    }
    // The pointer leads into header, so it holds only while the header lives and its fields stay
    // unchanged.
    return found;
}

bool parse_content_length(const std::string& value, std::int64_t& length)
{
    const std::string digits = trimmed(value);
    // At most 18 digits stay below 10^18, which fits a signed 64-bit number, so the loop cannot
    // overflow. A sign is refused as a non-digit, and length is set only on success.
    if (digits.empty() || digits.size() > 18) {
        return false;
    }
    std::int64_t result = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + (c - '0');
    }
    length = result;
    return true;
}

} // namespace http_client
