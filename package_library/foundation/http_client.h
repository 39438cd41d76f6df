// The HTTP/1.1 GET of one file: request, reply header, redirects and the body handed to a sink.
#pragma once

#include <cstdint>
#include <string>

#include "package_library/foundation/http_client_body.h"

namespace http_client {

// What a server said to tell one state of a file from another: its "ETag" and "Last-Modified" fields as
// they came (empty when it gave none).
struct validators {
    std::string etag;
    std::string last_modified;

    bool empty() const { return etag.empty() && last_modified.empty(); }
};

// Limits of one read, and the validators of a copy held already: when not empty, the file is asked for
// only when it changed since.
struct read_options {
    unsigned connect_timeout_ms = 30000;
    unsigned receive_timeout_ms = 60000; // also the limit of each send
    int max_redirects = 10;              // redirects followed; one more fails the read
    validators held;
};

// What a read learned about the file besides its bytes.
struct read_result {
    std::string entry_name;             // the decoded path of the last request
    bool modified_time_defined = false; // the reply had a readable Last-Modified field
    std::int64_t modified_time = 0;     // seconds since 1970, UTC
    std::uint64_t size = 0;             // bytes handed to the sink
    bool not_modified = false;          // the server answered 304 to held validators: no body was read
    validators given;                   // those of the last reply
};

// Reads the "http" URI url_text into sink, following at most options.max_redirects redirects. Messages
// name display_name (the URI without its password) and never show a password. Throws
// memfile_exception_parameter for another scheme or an unusable URI, memfile_exception_io for protocol,
// receive, time-out and redirect failures, memfile_exception_canceled when the sink stops the read, and
// the tcp_client_server kinds when a connection cannot be made.
read_result http_get(const std::string& url_text, const std::string& display_name, body_sink& sink,
                     const read_options& options = {});

// "scheme not supported by derevuvazarodu at this point: \"SCHEME\" in NAME".
std::string unsupported_scheme_message(const std::string& scheme, const std::string& display_name);

} // namespace http_client
