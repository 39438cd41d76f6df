// The locations an HTTP read works on: parsing of absolute URIs, request targets, ports and redirect locations.
#pragma once

#include <cstdint>
#include <string>

namespace http_client {

// The parts of one absolute URI that a request needs.
struct http_url {
    std::string scheme;   // lower case
    std::string user;     // as written
    std::string password; // as written
    std::string host;     // as written; an IPv6 literal keeps its brackets
    std::string port;     // the digits after the host, empty when none
    std::string path;     // as written (percent-escapes kept), "/" when the URI has none
    std::string display;  // the whole text without the password and the ":" before it
};

// Parses "scheme://[user[:password]@]host[:port][/path][?query][#anchor]"; the query and anchor are dropped.
// False when the text has no "://", the host is empty, the port is not all digits, or a byte of the
// scheme, credentials, host or port is a control character, a blank or above 126.
bool parse_url(const std::string& text, http_url& url);

// The request target of a path: every byte that may not stand in a request line (blanks, control
// characters, bytes above 126, and a "%" that does not start an escape) becomes "%XX".
std::string request_target(const std::string& path);

// The path with its "%XX" escapes decoded ("+" stays), as the entry name of a read.
std::string decoded_path(const std::string& path);

// The port number of a port text: 80 when empty, -1 when too large to be a port.
std::int32_t port_number(const std::string& port);

// The Host field value: the host, with ":" and the port when the port is not 80.
std::string host_field(const http_url& url);

// The absolute text of a Location value: one that begins with "/" is taken on the scheme, host and port
// of current; any other is returned unchanged.
std::string resolve_location(const http_url& current, const std::string& location);

// The address to resolve for a host: an IPv6 literal without its brackets.
std::string socket_address(const std::string& host);

} // namespace http_client
