#include "package_library/foundation/http_client.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "package_library/foundation/http_client_body.h"
#include "package_library/foundation/tcp_client_socket.h"
#include "package_library/foundation/zodu_exception.h"
#include "tests/support/child_process.h"
#include "tests/support/http_servers.h"

namespace {

using http_client::http_get;

// Keeps the body in memory and records every progress call; stop_after > 0 stops after that many pieces.
class string_sink : public http_client::body_sink {
public:
    void append(const char* data, std::size_t size) override { body.append(data, size); }
    bool progress(std::uint64_t read, std::uint64_t total) override
    {
        calls.push_back({read, total});
        return stop_after > 0 && calls.size() >= stop_after;
    }

    std::string body;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    std::size_t stop_after = 0;
};

class ScriptServer : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new test_support::script_http_server; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_NE(server->port(), 0); }

    static std::string url(const std::string& path) { return server->url(path); }
    static std::string port_text() { return std::to_string(server->port()); }

    // The body of url_text read with the given options.
    static std::string get(const std::string& url_text, http_client::read_result* result = nullptr,
                           const http_client::read_options& options = {})
    {
        string_sink sink;
        const auto r = http_get(url_text, url_text, sink, options);
        if (result != nullptr) {
            *result = r;
        }
        return sink.body;
    }

    // The message of the memfile_exception_io thrown by reading path.
    static std::string io_error(const std::string& path, const http_client::read_options& options = {})
    {
        try {
            get(url(path), nullptr, options);
        } catch (const memfile::memfile_exception_io& e) {
            return e.what();
        }
        return "no memfile_exception_io";
    }

    static test_support::script_http_server* server;
};

test_support::script_http_server* ScriptServer::server = nullptr;

TEST_F(ScriptServer, OtherSchemesAreRefusedBeforeConnecting)
{
    string_sink sink;
    try {
        http_get("https://127.0.0.1:1/x", "https://u@127.0.0.1:1/x", sink);
        FAIL() << "https was read";
    } catch (const memfile::memfile_exception_parameter& e) {
        EXPECT_STREQ(e.what(),
                     "scheme not supported by derevuvazarodu at this point: \"https\" in https://u@127.0.0.1:1/x");
    }
}

TEST_F(ScriptServer, EmptyBodyAndLowerCaseFields)
{
    http_client::read_result result;
    string_sink sink;
    result = http_get(url("/empty"), url("/empty"), sink);
    EXPECT_EQ(sink.body, "");
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(result.size, 0u);
    EXPECT_FALSE(result.modified_time_defined);

    EXPECT_EQ(get(url("/lower-case"), &result), "hello");
    EXPECT_TRUE(result.modified_time_defined);
    EXPECT_EQ(result.modified_time, 86400); // 01:00 at +0100 is midnight UTC
    EXPECT_EQ(result.entry_name, "/lower-case");
}

TEST_F(ScriptServer, BodyUntilCloseWithGmtDate)
{
    http_client::read_result result;
    EXPECT_EQ(get(url("/until-close"), &result), "body without a length");
    EXPECT_EQ(result.modified_time, 1797365109);
}

TEST_F(ScriptServer, RedirectsAreFollowed)
{
    http_client::read_result result;
    EXPECT_EQ(get(url("/caps-location"), &result).size(), 10u);
    EXPECT_EQ(result.entry_name, "/pattern/10");

    // A location beginning with "/" stays on this server's own port.
    const std::string echo = get(url("/slash-redirect"), &result);
    EXPECT_EQ(echo.rfind("GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + port_text() + "\r\n", 0), 0u) << echo;
    EXPECT_NE(echo.find("\r\nConnection: close\r\n\r\n"), std::string::npos) << echo;
    EXPECT_EQ(result.entry_name, "/echo");

    EXPECT_NE(get(url("/hops/10")).find("GET /echo "), std::string::npos);
    EXPECT_EQ(io_error("/hops/11"), "HTTP read gave up after 10 redirects for " + url("/hops/11"));
    EXPECT_EQ(io_error("/loop/0"), "HTTP read gave up after 10 redirects for " + url("/loop/0"));
}

TEST_F(ScriptServer, AuthorizationOnlyForTheNamedServer)
{
    const std::string with_password = "http://user:secret@127.0.0.1:" + port_text();
    const std::string line = "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";
    EXPECT_NE(get(with_password + "/echo").find(line), std::string::npos);
    EXPECT_NE(get(with_password + "/same-host-caps").find(line), std::string::npos);
    EXPECT_EQ(get(with_password + "/other-host").find("Authorization"), std::string::npos);
    EXPECT_EQ(get("http://user@127.0.0.1:" + port_text() + "/echo").find("Authorization"), std::string::npos);
}

TEST_F(ScriptServer, RequestTargetIsPercentEncoded)
{
    EXPECT_EQ(get(url("/echo/x y%41")).rfind("GET /echo/x%20y%41 HTTP/1.1\r\n", 0), 0u);
    http_client::read_result result;
    EXPECT_EQ(get(url("/unsafe-location"), &result).rfind("GET /echo/a%20b%E9%25zz HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(result.entry_name, "/echo/a b\xE9%zz");
}

TEST_F(ScriptServer, ChunkedBodyIsDecoded)
{
    string_sink sink;
    http_get(url("/chunked"), url("/chunked"), sink);
    std::string expected = "hello chunked";
    for (int i = 0; i < 20000; ++i) {
        expected += " world";
    }
    EXPECT_EQ(sink.body, expected);
    ASSERT_FALSE(sink.calls.empty());
    EXPECT_EQ(sink.calls.back().first, expected.size());
    EXPECT_EQ(sink.calls.back().second, ~std::uint64_t(0));
}

TEST_F(ScriptServer, FailingRepliesGiveTheirMessages)
{
    const std::string p = port_text();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/no-location", "received an HTTP redirect without a Location field"},
        {"/location-on-200", "received an HTTP Location field without a redirect response"},
        {"/not-found", "HTTP response was 404, expected 200 or a redirect " + url("/not-found")},
        {"/http2", "HTTP response: is not HTTP/1.0 or HTTP/1.1"},
        {"/bare-cr", "memory_file::read_file error while reading HTTP response for " + url("/bare-cr")},
        {"/drop", "memory_file::read_file error while reading HTTP response for " + url("/drop")},
        {"/to-ftp", "HTTP redirect has a location not using the HTTP or HTTPS scheme"},
        {"/to-https",
         "scheme not supported by derevuvazarodu at this point: \"https\" in https://u@127.0.0.1:" + p + "/echo"},
        {"/short", "HTTP connection closed after 10 of 100 bytes of " + url("/short")},
        {"/bad-chunk", "invalid HTTP chunked body received for " + url("/bad-chunk")},
        {"/gzip-coding",
         "HTTP response uses the transfer coding \"gzip, chunked\", which cannot be read, for " + url("/gzip-coding")},
        {"/bad-length", "invalid HTTP Content-Length \"12abc\" for " + url("/bad-length")},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(io_error(path), message) << path;
    }
}

TEST_F(ScriptServer, PasswordIsNeverShown)
{
    string_sink sink;
    const std::string name = "http://user:secret@127.0.0.1:" + port_text() + "/not-found";
    try {
        http_get(name, "http://user@127.0.0.1:" + port_text() + "/not-found", sink);
        FAIL();
    } catch (const memfile::memfile_exception_io& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

TEST_F(ScriptServer, StalledServerTimesOut)
{
    http_client::read_options options;
    options.receive_timeout_ms = 1000;
    EXPECT_EQ(io_error("/stall-header", options),
              "HTTP server sent nothing for 1 seconds while reading the HTTP response for " + url("/stall-header"));
    EXPECT_EQ(io_error("/stall-body", options),
              "HTTP server sent nothing for 1 seconds while reading " + url("/stall-body"));
}

TEST_F(ScriptServer, ConnectTimesOut)
{
    ASSERT_NE(server->stuck_port(), 0);
    std::vector<std::unique_ptr<tcp_client_server::client_socket>> held;
    std::string message;
    for (int i = 0; i < 4 && message.empty(); ++i) {
        try {
            held.push_back(std::make_unique<tcp_client_server::client_socket>("127.0.0.1", server->stuck_port(), 1000));
        } catch (const tcp_client_server::tcp_client_server_runtime_error& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "could not connect client socket to \"127.0.0.1\" within 1 seconds");
}

TEST_F(ScriptServer, CallbackCancelsAfterTheFirstPiece)
{
    string_sink sink;
    sink.stop_after = 1;
    try {
        http_get(url("/pattern/1000000"), url("/pattern/1000000"), sink);
        FAIL() << "not canceled";
    } catch (const memfile::memfile_exception_canceled& e) {
        EXPECT_STREQ(e.what(), "HTTP read canceled.");
        EXPECT_EQ(e.code(), 1001);
    }
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].first, sink.body.size());
    EXPECT_EQ(sink.calls[0].second, 1000000u);
}

TEST(ClientSocket, BadParametersAndRefusedConnection)
{
    string_sink sink;
    try {
        http_get("http://127.0.0.1:65536/x", "http://127.0.0.1:65536/x", sink);
        FAIL();
    } catch (const tcp_client_server::tcp_client_server_parameter_error& e) {
        EXPECT_STREQ(e.what(), "invalid port for a client socket");
    }
    try {
        tcp_client_server::client_socket s("", 80);
        FAIL();
    } catch (const tcp_client_server::tcp_client_server_parameter_error& e) {
        EXPECT_STREQ(e.what(), "an empty address is not valid for a client socket");
    }
    try {
        tcp_client_server::client_socket s("127.0.0.1", 1);
        FAIL();
    } catch (const tcp_client_server::tcp_client_server_runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not connect client socket to \"127.0.0.1\"");
    }
}

// A peer that has the whole body ready: every receive gets as much as it asks for.
class ready_source : public http_client::byte_source {
public:
    explicit ready_source(std::size_t size) : f_left(size) {}
    int receive(char* buffer, int size) override
    {
        const int count = static_cast<int>(std::min<std::size_t>(f_left, static_cast<std::size_t>(size)));
        std::fill_n(buffer, count, 'b');
        f_left -= static_cast<std::size_t>(count);
        largest = std::max(largest, count);
        return count;
    }
    bool timed_out() const override { return false; }

    int largest = 0;

private:
    std::size_t f_left;
};

// Pieces are received whole, and progress is still told after every 64 KiB of them.
TEST(HttpBody, ProgressEvery64KiBOfLargeReceives)
{
    const std::size_t size = (3u << 20) + 100;
    ready_source source(size);
    http_client::buffered_reader in(source);
    string_sink sink;
    const http_client::read_context context{"http://h/x", 0};
    EXPECT_EQ(http_client::read_body(in, http_client::body_framing::content_length, static_cast<std::int64_t>(size),
                                     sink, context),
              size);
    EXPECT_EQ(sink.body.size(), size);
    EXPECT_GT(source.largest, 65536);
    ASSERT_EQ(sink.calls.size(), 49u); // 48 steps of 64 KiB, then the last 100 bytes
    std::uint64_t last = 0;
    for (const auto& [read, total] : sink.calls) {
        EXPECT_GT(read, last);
        EXPECT_LE(read - last, 65536u);
        EXPECT_EQ(total, size);
        last = read;
    }
    EXPECT_EQ(last, size);

    ready_source again(size);
    http_client::buffered_reader in_again(again);
    string_sink stopping;
    stopping.stop_after = 3;
    EXPECT_THROW(http_client::read_body(in_again, http_client::body_framing::until_close, -1, stopping, context),
                 memfile::memfile_exception_canceled);
    ASSERT_EQ(stopping.calls.size(), 3u);
    EXPECT_EQ(stopping.calls.back().first, 3u * 65536u);
    EXPECT_EQ(stopping.calls.back().second, ~std::uint64_t{0});
}

// Writes the body to a file and checks that the progress runs up to the announced total.
class file_sink : public http_client::body_sink {
public:
    explicit file_sink(const std::string& path) : f_out(path, std::ios::binary) {}
    void append(const char* data, std::size_t size) override { f_out.write(data, static_cast<std::streamsize>(size)); }
    bool progress(std::uint64_t read, std::uint64_t total) override
    {
        monotonic = monotonic && read > last;
        last = read;
        last_total = total;
        ++calls;
        return false;
    }
    void close() { f_out.close(); }

    std::uint64_t last = 0;
    std::uint64_t last_total = 0;
    bool monotonic = true;
    int calls = 0;

private:
    std::ofstream f_out;
};

TEST(Nginx, LargeBodyWithProgress)
{
    test_support::temp_dir root;
    const std::string big = test_support::linux_path(root.file("big.bin"));
    ASSERT_EQ(test_support::run_host_shell("head -c 52428800 /dev/urandom >'" + big + "'").exit_code, 0);
    test_support::nginx_http_server server(root.path());
    ASSERT_NE(server.port(), 0);

    test_support::temp_dir out;
    file_sink sink(out.file("copy.bin"));
    const auto result = http_get(server.url("/big.bin"), server.url("/big.bin"), sink);
    sink.close();
    EXPECT_EQ(result.size, 52428800u);
    EXPECT_EQ(sink.last, 52428800u);
    EXPECT_EQ(sink.last_total, 52428800u);
    EXPECT_TRUE(sink.monotonic);
    EXPECT_GE(sink.calls, 800); // pieces of at most 64 KiB
    const auto same =
        test_support::run_host_shell("cmp '" + big + "' '" + test_support::linux_path(out.file("copy.bin")) + "'");
    EXPECT_EQ(same.exit_code, 0) << same.output;
}

} // namespace
