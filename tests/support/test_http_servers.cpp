#include "tests/support/http_servers.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// A socket listening on a free port of 127.0.0.1, so that the port is taken.
class taken_port {
public:
    taken_port()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        f_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (bind(f_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(f_socket, 1) == 0 &&
            getsockname(f_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            f_port = ntohs(address.sin_port);
        }
    }
    ~taken_port()
    {
        closesocket(f_socket);
        WSACleanup();
    }
    int port() const { return f_port; }

private:
    SOCKET f_socket;
    int f_port = 0;
};

std::string fetched(const std::string& url)
{
    return test_support::run_host_shell("curl -s --max-time 20 '" + url + "'").output;
}

// A port taken before nginx binds it is replaced by another one.
TEST(NginxHttpServer, TakenPortIsReplaced)
{
    test_support::temp_dir root;
    test_support::write_file(root.file("hello.txt"), "hello");
    const taken_port taken;
    ASSERT_GT(taken.port(), 0);
    const test_support::nginx_http_server server(root.path(), taken.port());
    ASSERT_GT(server.port(), 0);
    EXPECT_NE(server.port(), taken.port());
    EXPECT_EQ(fetched(server.url("/hello.txt")), "hello");
}

// A start that fails for another reason says so with nginx's own error.
TEST(NginxHttpServer, FailedStartShowsTheError)
{
    test_support::temp_dir dir;
    // A quote in the folder name breaks the generated configuration.
    const std::string root = dir.file("it's");
    test_support::process_result made =
        test_support::run_host_shell("mkdir \"" + test_support::linux_path(dir.path()) + "/it's\"");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    testing::TestPartResultArray results;
    int port = -1;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        const test_support::nginx_http_server server(root);
        port = server.port();
    }
    ASSERT_EQ(results.size(), 1);
    const std::string message = results.GetTestPartResult(0).message();
    EXPECT_NE(message.find("nginx did not start: "), std::string::npos) << message;
    EXPECT_NE(message.find("[emerg]"), std::string::npos) << message;
    EXPECT_EQ(port, 0);
}

} // namespace
