/*
 * Builds the text of a GET request and takes reply headers apart, working on strings alone, with
 * no connection and no shared state. ParseHttpUrl splits a URL into an HttpUrl, which the request
 * builder, the redirect join and the server comparison then read. For a reply, FindHttpHeaderEnd
 * tells when the header block is complete, and the status and field parsers read that block. The
 * field parsers find their line through FindHeaderValue, and ports, lengths and ranges go through
 * the strict parse_decimal.
 */
#include "app/engine/http_message.h"

#include <cctype>
#include <cstring>

#include "app/core/main_log.h"
#include "package_library/foundation/base64.h"

namespace
{

bool starts_with_nocase(const std::string &text, std::size_t at, const char *prefix)
{
    const std::size_t length = std::strlen(prefix);
    // The room left is found by subtraction after at is known to be in range, so the check cannot
    // wrap around. An at equal to the size is allowed and matches only an empty prefix.
    if (at > text.size() || text.size() - at < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // The casts are needed because std::tolower is undefined for a negative char, which bytes
        // above 127 can be.
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool parse_decimal(const std::string &text, std::int64_t &value)
{
    // Eighteen digits always fit in 64 bits, so the loop needs no overflow check. Signs and blanks
    // fail the digit test below.
    if (text.empty() || text.size() > 18) {
        return false;
    }
    // The value is overwritten before the text is known to be good: "12x" returns false with 12
    // left in it. Read it only after true.
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

bool encode_path(const std::string &raw, std::string &out)
{
    static const char hex[] = "0123456789ABCDEF";
    out.clear();
    for (unsigned char c : raw) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
        // A blank becomes "%20" and the byte 0xC3 becomes "%C3". A '%' passes through as it is, so
        // a path that is already encoded is not encoded twice.
        if (c == ' ' || c > 0x7e) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return true;
}

std::string trim(const std::string &text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) {
        ++first;
    }
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) {
        --last;
    }
    return text.substr(first, last - first);
}

} // namespace

bool ParseHttpUrl(const std::string &url, HttpUrl &out)
{
    std::size_t at = 0;
    if (starts_with_nocase(url, 0, "https://")) {
        out.secure = true;
        out.port = 443;
        at = 8;
    } else if (starts_with_nocase(url, 0, "http://")) {
        out.secure = false;
        out.port = 80;
        at = 7;
    } else {
        return false;
    }
    // The authority ends at the first slash, so an '@' or ':' later in the path or query is not
    // taken for credentials or a port.
    const std::size_t slash = url.find('/', at);
    if (slash == std::string::npos) {
        return false;
    }
    std::string authority = url.substr(at, slash - at);
    const std::size_t credentials = authority.find('@');
    out.user.clear();
    out.password.clear();
    if (credentials != std::string::npos) {
        const std::string userInfo = authority.substr(0, credentials);
        const std::size_t separator = userInfo.find(':');
        // Without a ':' the separator is npos and substr takes the whole text as the user.
        out.user = userInfo.substr(0, separator);
        out.password = separator == std::string::npos ? std::string() : userInfo.substr(separator + 1);
        // The credentials must go before the port is looked for, since the colon between user and
        // password would be found first.
        authority.erase(0, credentials + 1);
    }
    const std::size_t colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (out.host.empty()) {
        return false;
    }
    // The host is copied into the request's Host line, so no character that could end that line
    // may pass. A bracketed IPv6 address is refused too.
    for (unsigned char c : out.host) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    if (colon != std::string::npos) {
        std::int64_t port = 0;
        // A port that cannot be read leaves the scheme's own.
        if (parse_decimal(authority.substr(colon + 1), port) && port >= 1 && port <= 65535) {
            out.port = static_cast<int>(port);
        } else {
            LogMessage("VxTolvaDownloader::SendHTTPRequest: can't parse port from URL\n");
        }
    }
    return encode_path(url.substr(slash), out.path);
}

std::string JoinHttpLocation(const HttpUrl &base, const std::string &location)
{
    if (location.empty() || location[0] != '/') {
        return location;
    }
    return std::string(base.secure ? "https://" : "http://") + base.host + ":" + std::to_string(base.port) + location;
}

std::string BuildHttpRequest(const HttpUrl &url, std::int64_t rangeFrom)
{
    // The path goes in as it stands, so it must already be encoded, as ParseHttpUrl leaves it.
    std::string text = "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host + "\r\n";
    if (!url.user.empty() && !url.password.empty()) {
        const std::string credentials = url.user + ":" + url.password;
        text += "Authorization: Basic " + base64_encode(credentials.data(), credentials.size()) + "\r\n";
    }
    // Offset 0 means the whole file and needs no Range line. An offset of 1000 gives
    // "bytes=1000-", which is open-ended and asks for everything from there on.
    if (rangeFrom > 0) {
        text += "Range: bytes=" + std::to_string(rangeFrom) + "-\r\n";
    }
    return text + "Connection: close\r\n\r\n";
}

bool IsSameHttpServer(const HttpUrl &one, const HttpUrl &other)
{
    // With the lengths known to be equal, the prefix comparison below covers the whole host, so
    // "host.a" cannot match "host.ab".
    if (one.secure != other.secure || one.port != other.port || one.host.size() != other.host.size()) {
        return false;
    }
    return starts_with_nocase(one.host, 0, other.host.c_str());
}

std::size_t FindHttpHeaderEnd(const char *text, std::size_t length)
{
    // The test looks back three bytes, so it starts at index 3 and shorter text is incomplete. For
    // "A\r\n\r\n" the match is at index 4 and the result is 5.
    for (std::size_t i = 3; i < length; ++i) {
        if (text[i] == '\n' && text[i - 1] == '\r' && text[i - 2] == '\n' && text[i - 3] == '\r') {
            return i + 1;
        }
    }
    return std::string::npos;
}

int ParseHttpStatus(const std::string &header)
{
    if (!starts_with_nocase(header, 0, "HTTP/")) {
        return 0;
    }
    const std::size_t blank = header.find(' ');
    // Three characters must follow the blank, which keeps the digit loop inside the text. In
    // "HTTP/1.1 200 OK" the blank is at 8 and the digits are at 9 to 11.
    if (blank == std::string::npos || blank > 12 || header.size() < blank + 4) {
        return 0;
    }
    int status = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (header[i] < '0' || header[i] > '9') {
            return 0;
        }
        status = status * 10 + (header[i] - '0');
    }
    return status;
}

bool FindHeaderValue(const std::string &header, const char *name, std::string &value)
{
    const std::size_t length = std::strlen(name);
    // The search starts after the first line end, so the status line is never taken for a field.
    std::size_t line = header.find("\r\n");
    while (line != std::string::npos) {
        line += 2;
        // The colon must follow the name directly, otherwise a longer field name with the same
        // beginning would match.
        if (starts_with_nocase(header, line, name) && header.size() > line + length && header[line + length] == ':') {
            // A bare CR or LF ends the value as a line end would.
            const std::size_t from = line + length + 1;
            const std::size_t end = header.find_first_of("\r\n", from);
            value = trim(header.substr(from, end == std::string::npos ? std::string::npos : end - from));
            return true;
        }
        line = header.find("\r\n", line);
    }
    return false;
}

std::int64_t ParseHttpContentLength(const std::string &header)
{
    std::string value;
    if (!FindHeaderValue(header, "Content-Length", value)) {
        return -1;
    }
    std::int64_t length = 0;
    // More than 18 digits also count as unreadable and give -2, so a caller can tell a bad length
    // from a missing one.
    return parse_decimal(value, length) ? length : -2;
}

HttpBodyCoding ParseHttpTransferCoding(const std::string &header)
{
    std::string value;
    if (!FindHeaderValue(header, "Transfer-Encoding", value)) {
        return HttpBodyCoding::Identity;
    }
    // The length check turns the prefix match into full equality, so "chunked, gzip" is not
    // accepted as chunked.
    return value.size() == 7 && starts_with_nocase(value, 0, "chunked") ? HttpBodyCoding::Chunked
                                                                        : HttpBodyCoding::Unsupported;
}

bool ParseHttpContentRange(const std::string &header, std::int64_t &start, std::int64_t &total)
{
    std::int64_t end = 0;
    return ParseHttpContentRange(header, start, end, total);
}

bool ParseHttpContentRange(const std::string &header, std::int64_t &start, std::int64_t &end, std::int64_t &total)
{
    std::string value;
    if (!FindHeaderValue(header, "Content-Range", value) || !starts_with_nocase(value, 0, "bytes ")) {
        return false;
    }
    const std::string range = trim(value.substr(6));
    const std::size_t slash = range.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string span = range.substr(0, slash);
    const std::string size = range.substr(slash + 1);
    if (size == "*") {
        total = -1;
    } else if (!parse_decimal(size, total)) {
        return false;
    }
    if (span == "*") {
        start = -1;
        end = -1;
        return true;
    }
    // "bytes 0-99/100" passes with end 99, while an end of 100 fails. When the total is unknown
    // (-1), only the order of start and end is checked.
    const std::size_t dash = span.find('-');
    // The last byte lies inside the whole: its offset is below the total.
    return dash != std::string::npos && parse_decimal(span.substr(0, dash), start) &&
           parse_decimal(span.substr(dash + 1), end) && end >= start && (total < 0 || end < total);
}

std::string EscapeHttpHeaderText(const std::string &header)
{
    std::string out;
    // The 16 extra bytes leave room for a few escapes, and the string still grows when there are
    // more.
    out.reserve(header.size() + 16);
    for (char c : header) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}
