// The downloader's HTTP/1.1 texts as plain C++: URL parts, the request line and reply header parsing.
#pragma once

#include <cstdint>
#include <string>

// Header blocks longer than this are refused.
constexpr std::size_t kHttpMessage_MaxHeader = 65536;

struct HttpUrl {
    bool secure = false; // "https"
    std::string host;    // without the port
    int port = 80;
    std::string path; // from the first '/' after the host, query included, percent-encoded where needed
    std::string user; // the credentials before an '@' of the authority, as written
    std::string password;
};

// Splits an "http://" or "https://" URL (scheme in any case), with "user@" or "user:password@" before the
// host: false for another scheme, no host, no '/' after the host or a path byte that cannot be sent (CR,
// LF and controls are refused; blanks and bytes above 126 are percent-encoded). A port that cannot be
// read is logged and the scheme's default used.
bool ParseHttpUrl(const std::string &url, HttpUrl &out);
// The redirect target: a location beginning with '/' joined to the scheme, host and port of base; else
// the location itself.
std::string JoinHttpLocation(const HttpUrl &base, const std::string &location);
// "GET path HTTP/1.1" with Host, "Authorization: Basic" when the URL has a user and a password,
// "Connection: close" and, for a positive offset, "Range: bytes=offset-".
std::string BuildHttpRequest(const HttpUrl &url, std::int64_t rangeFrom);
// Whether both name the same scheme, host (in any case) and port.
bool IsSameHttpServer(const HttpUrl &one, const HttpUrl &other);

// The end of the header block in text (the offset just after the blank line), or npos while incomplete.
std::size_t FindHttpHeaderEnd(const char *text, std::size_t length);
// The status number of "HTTP/x.y NNN", or 0 for anything else.
int ParseHttpStatus(const std::string &header);
// The value of the first header line named name (without regard to case), up to a CR or LF, trimmed;
// false when none.
bool FindHeaderValue(const std::string &header, const char *name, std::string &value);
// The Content-Length value: -1 when absent, -2 when present but not a decimal number.
std::int64_t ParseHttpContentLength(const std::string &header);
enum class HttpBodyCoding { Identity, Chunked, Unsupported };
// The body's transfer coding: Identity without Transfer-Encoding, Chunked for "chunked" alone (any case),
// Unsupported for any other coding (such as "gzip, chunked").
HttpBodyCoding ParseHttpTransferCoding(const std::string &header);
// "bytes S-E/T" or "bytes */T" into start (-1 for '*') and total (-1 for '*'); false when unreadable or
// when E is below S or not below T.
bool ParseHttpContentRange(const std::string &header, std::int64_t &start, std::int64_t &total);
// The same with the range's last byte E in end (-1 for '*').
bool ParseHttpContentRange(const std::string &header, std::int64_t &start, std::int64_t &end, std::int64_t &total);
// The header text with each CR, LF and double quote written as a backslash and r, n or the quote.
std::string EscapeHttpHeaderText(const std::string &header);
