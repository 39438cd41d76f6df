#include "package_library/foundation/http_client_url.h"

#include <gtest/gtest.h>

#include "package_library/foundation/http_client_message.h"

namespace {

using namespace http_client;

TEST(HttpUrl, PartsAndTextWithoutPassword)
{
    http_url url;
    ASSERT_TRUE(parse_url("HTTP://user:se:cret@Host.example:8080/pool/a+b.deb?x=1#top", url));
    EXPECT_EQ(url.scheme, "http");
    EXPECT_EQ(url.user, "user");
    EXPECT_EQ(url.password, "se:cret");
    EXPECT_EQ(url.host, "Host.example");
    EXPECT_EQ(url.port, "8080");
    EXPECT_EQ(url.path, "/pool/a+b.deb");
    EXPECT_EQ(url.display, "HTTP://user@Host.example:8080/pool/a+b.deb?x=1#top");
    EXPECT_EQ(host_field(url), "Host.example:8080");

    ASSERT_TRUE(parse_url("http://[::1]:80", url));
    EXPECT_EQ(url.path, "/");
    EXPECT_EQ(socket_address(url.host), "::1");
    EXPECT_EQ(host_field(url), "[::1]");

    for (const char* bad :
         {"", "/x", "http://", "http://:80/x", "http://h:8a/x", "http://h:/x", "http://h x/y", "http://h\r\nX: y/z",
          "http://u:p\n@h/", "http://h\xC3\xA9/x", "http://\xC3\xA9t\xC3\xA9.example:8080/", "http://h\x7F/x",
          "http://u\xC3\xA9:p@h/", "http://u:p\xC3\xA9@h/"}) {
        EXPECT_FALSE(parse_url(bad, url)) << bad;
    }
}

TEST(HttpUrl, TargetsPortsAndLocations)
{
    EXPECT_EQ(request_target("/a b/\xC3\xA9\r\nHost: x%41%4g%"), "/a%20b/%C3%A9%0D%0AHost:%20x%41%254g%25");
    EXPECT_EQ(request_target("/pool/g++_1.0+b1~rc.deb"), "/pool/g++_1.0+b1~rc.deb");
    EXPECT_EQ(decoded_path("/a%20b+c%zz"), "/a b+c%zz");
    EXPECT_EQ(port_number(""), 80);
    EXPECT_EQ(port_number("65536"), 65536);
    EXPECT_EQ(port_number("99999999999"), -1);

    http_url current;
    ASSERT_TRUE(parse_url("http://u:p@h:8080/x", current));
    EXPECT_EQ(resolve_location(current, "/y?z"), "http://h:8080/y?z");
    EXPECT_EQ(resolve_location(current, "http://other/y"), "http://other/y");
}

TEST(HttpMessage, RequestAndReplyHeader)
{
    EXPECT_EQ(compose_request("/x", "h:8080", "user", "secret"),
              "GET /x HTTP/1.1\r\nHost: h:8080\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(compose_request("/x", "h", "user", ""), "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(compose_request("/x", "h", "", "", "\"5f-1a\"", "Tue, 15 Dec 2026 20:05:09 GMT"),
              "GET /x HTTP/1.1\r\nHost: h\r\nIf-None-Match: \"5f-1a\"\r\nIf-Modified-Since: Tue, 15 Dec 2026 20:05:09 "
              "GMT\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(compose_request("/x", "h", "", "", "", "Tue, 15 Dec 2026 20:05:09 GMT"),
              "GET /x HTTP/1.1\r\nHost: h\r\nIf-Modified-Since: Tue, 15 Dec 2026 20:05:09 GMT\r\nConnection: "
              "close\r\n\r\n");

    reply_header_reader reader;
    const std::string text = "HTTP/1.1 301 Moved\r\nlocation:   /a:b  \nX-Empty:\r\nLOCATION: /c\r\n\r\nbody";
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const auto step = reader.add(text[i]);
        if (step == reply_header_reader::step::done) {
            break;
        }
        ASSERT_EQ(step, reply_header_reader::step::more);
    }
    EXPECT_EQ(text.substr(i + 1), "body");
    EXPECT_EQ(reader.header().status_line, "HTTP/1.1 301 Moved");
    ASSERT_EQ(reader.header().fields.size(), 3u);
    EXPECT_EQ(reader.header().fields[0].second, "/a:b");
    EXPECT_EQ(*find_field(reader.header(), "Location"), "/c");
    EXPECT_EQ(find_field(reader.header(), "Content-Length"), nullptr);

    EXPECT_EQ(status_code("HTTP/1.0 200"), 200);
    EXPECT_EQ(status_code("HTTP/1.1 404 Not Found"), 404);
    EXPECT_EQ(status_code("HTTP/1.1 2x0 OK"), -1);
    EXPECT_EQ(status_code("HTTP/2 200"), -2);
    std::int64_t length = -1;
    EXPECT_TRUE(parse_content_length(" 52428800 ", length));
    EXPECT_EQ(length, 52428800);
    EXPECT_FALSE(parse_content_length("-1", length));
    EXPECT_FALSE(parse_content_length("", length));
}

} // namespace
