// HTTP/1.1 messages of a read: the GET request text and the reply header with its status and fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace http_client {

// "GET target HTTP/1.1" with Host, the optional "Authorization: Basic" of user:password (none when
// either is empty), "Connection: close" and the closing empty line.
std::string compose_request(const std::string& target, const std::string& host, const std::string& user,
                            const std::string& password);
// The same asking for the file only when it changed: "If-None-Match" with etag and "If-Modified-Since"
// with modified, each only when not empty.
std::string compose_request(const std::string& target, const std::string& host, const std::string& user,
                            const std::string& password, const std::string& etag, const std::string& modified);

// The reply header as read: the status line and every field in order.
struct reply_header {
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> fields; // name, value without surrounding blanks
};

// Collects a reply header one byte at a time.
class reply_header_reader {
public:
    static constexpr std::size_t kMaxHeaderSize = 65536;

    enum class step { more, done, bad_line_end, too_large };

    // Takes the next byte: done after the empty line (or a line beginning with ":"), bad_line_end for a
    // "\r" not followed by "\n", too_large past kMaxHeaderSize bytes.
    step add(char c);
    const reply_header& header() const { return f_header; }

private:
    step end_line();

    reply_header f_header;
    std::string f_line;
    std::size_t f_size = 0;
    bool f_after_cr = false;
    bool f_status_read = false;
};

// The status code of a status line beginning "HTTP/1.0 " or "HTTP/1.1 ": -2 when it does not begin so,
// -1 when the code is not a number.
int status_code(const std::string& status_line);

// True for the redirect codes 301, 302, 303, 307 and 308.
bool is_redirect(int code);

// The value of the last field named name (ASCII letter case ignored), or null.
const std::string* find_field(const reply_header& header, const char* name);

// Reads a Content-Length value: false when it is not a decimal number (blanks around allowed).
bool parse_content_length(const std::string& value, std::int64_t& length);

} // namespace http_client
