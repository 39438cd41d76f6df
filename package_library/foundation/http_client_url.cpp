/*
 * Takes an absolute URI apart and derives from its parts the texts a request needs. parse_url()
 * comes first: it cuts out the authority, removes the credentials, lets split_host_port() divide
 * the rest and keeps the path with its escapes. From that one stored path request_target() makes
 * the form to send and decoded_path() the readable form, while host_field() and resolve_location()
 * use the host and port. The functions share no state, and the port functions rely on the
 * digits-only port that parse_url() ensures.
 */
#include "package_library/foundation/http_client_url.h"

#include <cstddef>

#include "package_library/foundation/ascii_digits.h"

namespace http_client {

namespace {

using ascii_digits::hex_value;
using ascii_digits::is_hex_digit;

// Bytes that never belong in the authority of a URI used on a request line or in a Host field.
bool is_plain(const std::string& text)
{
    // An empty text passes, which is how a URI without user or password gets through parse_url().
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

bool all_digits(const std::string& text)
{
    // True for an empty text too, so split_host_port() tests for a missing port number itself.
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Characters a request target carries as they are: unreserved, sub-delimiters, ":", "@" and "/".
bool is_target_char(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // A "%" ends in the default case, because whether it may stay depends on the two characters
    // after it; request_target() looks at those.
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

// Splits "host[:port]" (with an optional bracketed IPv6 host) into its two parts.
bool split_host_port(const std::string& hostport, std::string& host, std::string& port)
{
    // Stays npos when there is no port separator, which keeps "host" (allowed) apart from "host:"
    // (refused).
    std::size_t port_start = std::string::npos;
    if (!hostport.empty() && hostport[0] == '[') {
        // The colons inside the brackets belong to the address, so the port is looked for only
        // after "]": "[::1]:8080" gives the host "[::1]" and the port "8080".
        const std::size_t close = hostport.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = hostport.substr(0, close + 1);
        if (close + 1 < hostport.size()) {
            if (hostport[close + 1] != ':') {
                return false;
            }
            port_start = close + 2;
        }
    } else {
        // The first colon splits the text, so an IPv6 address without brackets fails: "::1" has an
        // empty host, and "fe80::1" leaves ":1", which is not all digits.
        const std::size_t colon = hostport.find(':');
        host = hostport.substr(0, colon);
        if (colon != std::string::npos) {
            port_start = colon + 1;
        }
    }
    port = port_start == std::string::npos ? std::string() : hostport.substr(port_start);
    return !host.empty() && all_digits(port) && (port_start == std::string::npos || !port.empty());
}

} // namespace

bool parse_url(const std::string& text, http_url& url)
{
    const std::size_t separator = text.find("://");
    if (separator == std::string::npos || separator == 0) {
        return false;
    }
    // The parts are gathered here and moved to url at the end, so a refused text leaves url as it
    // was.
    http_url result;
    result.scheme = text.substr(0, separator);
    for (char& c : result.scheme) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::size_t authority_start = separator + 3;
    // The authority ends at the first of these characters, so an "@" or ":" further on in the path
    // or query is not taken for credentials or a port.
    const std::size_t authority_end = text.find_first_of("/?#", authority_start);
    std::string authority = text.substr(authority_start, authority_end - authority_start);
    std::string display_authority = authority;
    const std::size_t at = authority.find('@');
    if (at != std::string::npos) {
        const std::string credentials = authority.substr(0, at);
        const std::size_t colon = credentials.find(':');
        result.user = credentials.substr(0, colon);
        if (colon != std::string::npos) {
            result.password = credentials.substr(colon + 1);
        }
        // authority.substr(at) still begins with the "@", so this must run before the erase:
        // "bob:pw@host:81" is displayed as "bob@host:81".
        display_authority = result.user + authority.substr(at);
        authority.erase(0, at + 1);
    }
    if (!split_host_port(authority, result.host, result.port)) {
        return false;
    }
    if (!is_plain(result.scheme) || !is_plain(result.user) || !is_plain(result.password) || !is_plain(result.host)) {
        return false;
    }
    if (authority_end != std::string::npos && text[authority_end] == '/') {
        result.path = text.substr(authority_end, text.find_first_of("?#", authority_end) - authority_end);
    } else {
        result.path = "/";
    }
    result.display = text.substr(0, authority_start) + display_authority +
                     (authority_end == std::string::npos ? std::string() : text.substr(authority_end));
    url = std::move(result);
    return true;
}

std::string request_target(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // An escape already present is kept and not encoded twice; its two digits pass as ordinary
        // characters in the next rounds. "/a b%20%zz" becomes "/a%20b%20%25zz".
        const bool escape = c == '%' && i + 2 < path.size() && is_hex_digit(path[i + 1]) && is_hex_digit(path[i + 2]);
        if (is_target_char(c) || escape) {
            target += static_cast<char>(c);
        } else {
            target += '%';
            target += kHex[c >> 4];
            target += kHex[c & 0x0F];
        }
    }
    return target.empty() ? "/" : target;
}

std::string decoded_path(const std::string& path)
{
    std::string result;
    result.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && is_hex_digit(path[i + 1]) && is_hex_digit(path[i + 2])) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. Skipping the digits means the result is
            // decoded only once: "%2541" becomes "%41", not "A".
            result += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
            i += 2;
        } else {
            result += path[i];
        }
    }
    return result;
}

std::int32_t port_number(const std::string& port)
{
    if (port.empty()) {
        return 80;
    }
    std::int64_t value = 0;
    for (char c : port) {
        value = value * 10 + (c - '0');
        // Testing after each digit keeps value small enough for the next multiplication, however
        // long the text is, and lets the final cast fit.
        if (value > 0x7FFFFFFF) {
            return -1;
        }
    }
    return static_cast<std::int32_t>(value);
}

std::string host_field(const http_url& url)
{
    // The number is compared, not the text, so an empty port and "080" both leave the port out.
    return port_number(url.port) == 80 ? url.host : url.host + ":" + url.port;
}

std::string resolve_location(const http_url& current, const std::string& location)
{
    if (location.empty() || location[0] != '/') {
        return location;
    }
    return current.scheme + "://" + current.host + (current.port.empty() ? std::string() : ":" + current.port) +
           location;
}

std::string socket_address(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

} // namespace http_client
