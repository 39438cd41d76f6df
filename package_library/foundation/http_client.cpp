/*
 * Fetches one file by GET, making a new connection for each location until a reply is no redirect.
 * http_get() drives the loop: run_exchange() connects, sends the request and reads the header,
 * check_status() sorts the reply, and next_location() turns a redirect into the next URL. The last
 * connection stays open in the exchange after the loop, because its buffered reader may already
 * hold the first bytes of the body. The validators are taken from the final header, and
 * framing_of() then decides how read_body() finds the end of the content.
 */
#include "package_library/foundation/http_client.h"

#include <memory>

#include "package_library/foundation/http_client_message.h"
#include "package_library/foundation/http_client_url.h"
#include "package_library/foundation/rfc2822_date.h"
#include "package_library/foundation/tcp_client_socket.h"
#include "package_library/foundation/zodu_exception.h"

namespace http_client {

namespace {

using memfile::memfile_exception_io;

// The socket of one pass as the source of the reply.
class socket_source : public byte_source {
public:
    explicit socket_source(tcp_client_server::client_socket& socket) : f_socket(socket) {}
    int receive(char* buffer, int size) override { return f_socket.receive(buffer, size); }
    bool timed_out() const override { return f_socket.last_call_timed_out(); }

private:
    tcp_client_server::client_socket& f_socket;
};

// Folds only the ASCII letters, so the result does not depend on the locale.
bool same_host(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// One request and its reply header on a new connection.
struct exchange {
    // The reader refers to the source and the source to the socket. Members are destroyed in
    // reverse order, so this order of declaration keeps each one alive as long as its user.
    std::unique_ptr<tcp_client_server::client_socket> socket;
    std::unique_ptr<socket_source> source;
    std::unique_ptr<buffered_reader> reader;
    reply_header header;
};

void send_request(tcp_client_server::client_socket& socket, const std::string& request, const read_context& context)
{
    const int sent = socket.transmit(request.data(), static_cast<std::int32_t>(request.size()));
    // A partial send counts as a failure, and the rest of the request is not sent again.
    if (sent != static_cast<int>(request.size())) {
        if (socket.last_call_timed_out()) {
            throw memfile_exception_io("HTTP server accepted nothing for " +
                                       std::to_string((context.receive_timeout_ms + 999) / 1000) +
                                       " seconds while sending the request for " + context.name);
        }
        throw memfile_exception_io("memory_file::read_file error while writing HTTP request for " + context.name);
    }
}

reply_header receive_header(buffered_reader& reader, const read_context& context)
{
    reply_header_reader header;
    for (;;) {
        char c = 0;
        // Both an error (-1) and a close by the server (0) are failures here, since the header is
        // not complete yet.
        if (reader.next_byte(c) != 1) {
            throw_header_receive_error(reader, context);
        }
        switch (header.add(c)) {
        case reply_header_reader::step::more:
            break;
        // Reading stops exactly at the end of the header. Whatever the reader has buffered beyond
        // it is left for read_body().
        case reply_header_reader::step::done:
            return header.header();
        case reply_header_reader::step::bad_line_end:
            throw memfile_exception_io("memory_file::read_file error while reading HTTP response for " + context.name);
        case reply_header_reader::step::too_large:
            throw memfile_exception_io("HTTP response header is larger than 64 KiB for " + context.name);
        }
    }
}

// Connects to the location, sends the GET and reads the reply header.
void run_exchange(exchange& pass, const http_url& where, const http_url& original, const read_options& options,
                  const read_context& context)
{
    const std::int32_t port = port_number(where.port);
    // The user and password go only to the host and port of the original URL. The comparison is
    // with the original and not with the previous location, so a chain that returns to the first
    // server sends them again.
    const bool same_server = same_host(where.host, original.host) && port == port_number(original.port);
    const std::string request =
        compose_request(request_target(where.path), host_field(where), same_server ? original.user : std::string(),
                        same_server ? original.password : std::string(), options.held.etag, options.held.last_modified);
    // The previous connection is closed only once the new one is made.
    auto socket = std::make_unique<tcp_client_server::client_socket>(socket_address(where.host), port,
                                                                     options.connect_timeout_ms);
    // The old reader and source refer to the old socket, so they go before it is replaced. If
    // connecting throws, none of the three has been touched.
    pass.reader.reset();
    pass.source.reset();
    pass.socket = std::move(socket);
    pass.socket->set_timeouts(options.receive_timeout_ms, options.receive_timeout_ms);
    pass.source = std::make_unique<socket_source>(*pass.socket);
    pass.reader = std::make_unique<buffered_reader>(*pass.source);
    send_request(*pass.socket, request, context);
    pass.header = receive_header(*pass.reader, context);
}

// The status code of the reply: true for a redirect, false for 200 (and for 304 when conditional);
// throws for every other reply.
bool check_status(const reply_header& header, bool conditional, const read_context& context)
{
    const int code = status_code(header.status_line);
    if (code == -2) {
        throw memfile_exception_io("HTTP response: is not HTTP/1.0 or HTTP/1.1");
    }
    // A 304 is accepted only when validators were sent, as a caller that holds no copy would be
    // left without content.
    if (code == 200 || (code == 304 && conditional)) {
        return false;
    }
    if (!is_redirect(code)) {
        // In "HTTP/1.1 404 Not Found" the version and the space take 9 characters, so the three
        // from offset 9 are "404".
        throw memfile_exception_io("HTTP response was " + header.status_line.substr(9, 3) +
                                   ", expected 200 or a redirect " + context.name);
    }
    return true;
}

// The location a redirect leads to; throws for a location that cannot be followed.
http_url next_location(const http_url& current, const std::string& location)
{
    http_url next;
    // The location is resolved against the URL that sent it, so it may be relative. An https
    // location passes this test only to get the more exact message below.
    if (!parse_url(resolve_location(current, location), next) || (next.scheme != "http" && next.scheme != "https")) {
        throw memfile_exception_io("HTTP redirect has a location not using the HTTP or HTTPS scheme");
    }
    if (next.scheme != "http") {
        throw memfile_exception_io(unsupported_scheme_message(next.scheme, next.display));
    }
    return next;
}

body_framing framing_of(const reply_header& header, std::int64_t& length, const read_context& context)
{
    // The transfer coding is looked at first, so a chunked reply ignores its Content-Length.
    // "identity" changes nothing and falls through to the length. Without either field the body
    // ends when the connection closes, and length keeps the caller's value.
    if (const std::string* coding = find_field(header, "Transfer-Encoding")) {
        std::string lower = *coding;
        for (char& c : lower) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (lower == "chunked") {
            return body_framing::chunked;
        }
        if (lower != "identity") {
            throw memfile_exception_io("HTTP response uses the transfer coding \"" + *coding +
                                       "\", which cannot be read, for " + context.name);
        }
    }
    if (const std::string* value = find_field(header, "Content-Length")) {
        if (!parse_content_length(*value, length)) {
            throw memfile_exception_io("invalid HTTP Content-Length \"" + *value + "\" for " + context.name);
        }
        return body_framing::content_length;
    }
    return body_framing::until_close;
}

} // namespace

std::string unsupported_scheme_message(const std::string& scheme, const std::string& display_name)
{
    return "scheme not supported by derevuvazarodu at this point: \"" + scheme + "\" in " + display_name;
}

read_result http_get(const std::string& url_text, const std::string& display_name, body_sink& sink,
                     const read_options& options)
{
    const read_context context{display_name, options.receive_timeout_ms};
    http_url original;
    if (!parse_url(url_text, original)) {
        throw memfile::memfile_exception_parameter("invalid HTTP location " + display_name);
    }
    // The same message is a parameter error here, because the caller chose the URL, but an I/O
    // error in next_location(), where the server did.
    if (original.scheme != "http") {
        throw memfile::memfile_exception_parameter(unsupported_scheme_message(original.scheme, display_name));
    }
    read_result result;
    // The original is kept beside the working location because run_exchange() needs it on every
    // pass to decide about the credentials.
    http_url working = original;
    exchange pass;
    for (int redirects = 0;; ++redirects) {
        result.entry_name = decoded_path(working.path);
        run_exchange(pass, working, original, options, context);
        const bool redirect = check_status(pass.header, !options.held.empty(), context);
        // Points into pass.header, which the next run_exchange() replaces, so it must be used up
        // before the loop goes round.
        const std::string* location = find_field(pass.header, "Location");
        // An empty Location field counts as a missing one.
        const bool has_location = location != nullptr && !location->empty();
        if (has_location && !redirect) {
            throw memfile_exception_io("received an HTTP Location field without a redirect response");
        }
        if (redirect && !has_location) {
            throw memfile_exception_io("received an HTTP redirect without a Location field");
        }
        if (!redirect) {
            break;
        }
        // With a limit of 10, redirects 0 to 9 are followed and the next one throws, so at most 11
        // requests are sent. A limit of 0 refuses the first redirect.
        if (redirects >= options.max_redirects) {
            throw memfile_exception_io("HTTP read gave up after " + std::to_string(options.max_redirects) +
                                       " redirects for " + display_name);
        }
        working = next_location(working, *location);
    }
    if (const std::string* modified = find_field(pass.header, "Last-Modified")) {
        // The field's text is kept even when its date cannot be parsed, because as a validator it
        // is sent back as text.
        result.modified_time_defined = rfc2822_date::parse_rfc2822_date(*modified, result.modified_time);
        result.given.last_modified = *modified;
    }
    if (const std::string* etag = find_field(pass.header, "ETag")) {
        result.given.etag = *etag;
    }
    // check_status() lets a 304 through only for a conditional request. Returning here leaves the
    // size at 0 and the sink untouched.
    if (status_code(pass.header.status_line) == 304) {
        result.not_modified = true;
        return result;
    }
    // Stays -1 unless the framing is by Content-Length, the one case in which read_body() uses it.
    std::int64_t length = -1;
    const body_framing framing = framing_of(pass.header, length, context);
    result.size = read_body(*pass.reader, framing, length, sink, context);
    return result;
}

} // namespace http_client
