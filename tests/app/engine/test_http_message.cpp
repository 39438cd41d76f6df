// The downloader's URL splitting, request text and reply header parsing.
#include "app/engine/http_message.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(HttpMessage, SplitsUrlsAndRefusesWhatCannotBeSent)
{
    struct row {
        const char *url;
        bool ok;
        bool secure;
        const char *host;
        int port;
        const char *path;
    };
    const row rows[] = {
        {"http://example.org/a/b?c=d", true, false, "example.org", 80, "/a/b?c=d"},
        {"HTTPS://example.org/x", true, true, "example.org", 443, "/x"},
        {"http://127.0.0.1:8080/p", true, false, "127.0.0.1", 8080, "/p"},
        {"http://h/a b\xc3\xa9", true, false, "h", 80, "/a%20b%C3%A9"},
        {"http://example.org", false, false, "", 0, ""},
        {"ftp://example.org/x", false, false, "", 0, ""},
        {"httpx://example.org/x", false, false, "", 0, ""},
        // A port that cannot be read: the scheme's default (logged).
        {"http://h:99999/x", true, false, "h", 80, "/x"},
        {"http://h:8a/x", true, false, "h", 80, "/x"},
        {"https://h:/x", true, true, "h", 443, "/x"},
        {"http://h:0/x", true, false, "h", 80, "/x"},
        {"http:///x", false, false, "", 0, ""},
        {"http://h/a\r\nHost: evil", false, false, "", 0, ""},
        {"http://h/a\tb", false, false, "", 0, ""},
        {"http://a b/x", false, false, "", 0, ""},
    };
    for (const row &r : rows) {
        HttpUrl url;
        ASSERT_EQ(ParseHttpUrl(r.url, url), r.ok) << r.url;
        if (r.ok) {
            EXPECT_EQ(url.secure, r.secure) << r.url;
            EXPECT_EQ(url.host, r.host) << r.url;
            EXPECT_EQ(url.port, r.port) << r.url;
            EXPECT_EQ(url.path, r.path) << r.url;
        }
    }
}

TEST(HttpMessage, RequestClosesAndNamesTheWhole64BitOffset)
{
    HttpUrl url;
    ASSERT_TRUE(ParseHttpUrl("http://h:81/f.deb", url));
    EXPECT_EQ(BuildHttpRequest(url, 0), "GET /f.deb HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(BuildHttpRequest(url, 5000000000LL),
              "GET /f.deb HTTP/1.1\r\nHost: h\r\nRange: bytes=5000000000-\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(JoinHttpLocation(url, "/other"), "http://h:81/other");
    EXPECT_EQ(JoinHttpLocation(url, "http://x/y"), "http://x/y");
}

// Credentials before the host: split off the host, sent as basic authorization only with both parts.
TEST(HttpMessage, CredentialsBeforeTheHostGiveBasicAuthorization)
{
    HttpUrl url;
    ASSERT_TRUE(ParseHttpUrl("http://user:p%40ss:w@h:81/f.deb", url));
    EXPECT_EQ(url.user, "user");
    EXPECT_EQ(url.password, "p%40ss:w");
    EXPECT_EQ(url.host, "h");
    EXPECT_EQ(url.port, 81);
    // base64 of "user:p%40ss:w"
    EXPECT_EQ(
        BuildHttpRequest(url, 0),
        "GET /f.deb HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dXNlcjpwJTQwc3M6dw==\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(ParseHttpUrl("http://user@h/f.deb", url));
    EXPECT_EQ(url.user, "user");
    EXPECT_EQ(url.password, "");
    EXPECT_EQ(url.host, "h");
    EXPECT_EQ(BuildHttpRequest(url, 0), "GET /f.deb HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(ParseHttpUrl("http://h/f.deb", url));
    EXPECT_EQ(url.user, "");

    HttpUrl other;
    ASSERT_TRUE(ParseHttpUrl("http://x@H:80/g", other));
    EXPECT_TRUE(IsSameHttpServer(url, other));
    ASSERT_TRUE(ParseHttpUrl("https://h:80/g", other));
    EXPECT_FALSE(IsSameHttpServer(url, other));
    ASSERT_TRUE(ParseHttpUrl("http://h:81/g", other));
    EXPECT_FALSE(IsSameHttpServer(url, other));
}

TEST(HttpMessage, HeaderNamesMatchWholeAtALineStartInAnyCase)
{
    const std::string header = "HTTP/1.1 206 Partial\r\nX-Content-Length: 7\r\ncontent-length:  5000000000 \r\n"
                               "CONTENT-RANGE: bytes 10-5000000009/5000000010\r\nlocation: /a\r\n\r\n";
    EXPECT_EQ(ParseHttpStatus(header), 206);
    EXPECT_EQ(ParseHttpContentLength(header), 5000000000LL);
    std::string value;
    ASSERT_TRUE(FindHeaderValue(header, "Location", value));
    EXPECT_EQ(value, "/a");
    EXPECT_FALSE(FindHeaderValue(header, "Content", value));
    std::int64_t start = 0;
    std::int64_t total = 0;
    ASSERT_TRUE(ParseHttpContentRange(header, start, total));
    EXPECT_EQ(start, 10);
    EXPECT_EQ(total, 5000000010LL);
    EXPECT_EQ(ParseHttpContentLength("HTTP/1.1 200 OK\r\nX-Content-Length: 7\r\n\r\n"), -1);
    // A bare CR or LF ends a value.
    const std::pair<const char *, const char *> bare[] = {
        {"HTTP/1.1 302 F\r\nLocation: /a\nSet-Cookie: x\r\n\r\n", "/a"},
        {"HTTP/1.1 302 F\r\nLocation: /b \rX: y\r\n\r\n", "/b"},
        {"HTTP/1.1 302 F\r\nLocation: /c\r\n\r\n", "/c"},
    };
    for (const auto &[text, expected] : bare) {
        ASSERT_TRUE(FindHeaderValue(text, "Location", value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    EXPECT_EQ(ParseHttpContentLength("HTTP/1.1 200 OK\r\nContent-Length: 12\n34\r\n\r\n"), 12);
    EXPECT_EQ(ParseHttpContentLength("HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n"), -2);
    EXPECT_EQ(ParseHttpTransferCoding("HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked \r\n\r\n"),
              HttpBodyCoding::Chunked);
    EXPECT_EQ(ParseHttpTransferCoding("HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked\r\n\r\n"),
              HttpBodyCoding::Unsupported);
    EXPECT_EQ(ParseHttpTransferCoding("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n"), HttpBodyCoding::Identity);
}

TEST(HttpMessage, StatusLinesAndRanges)
{
    EXPECT_EQ(ParseHttpStatus("http/1.0 404 Not Found\r\n\r\n"), 404);
    EXPECT_EQ(ParseHttpStatus("HTTP/2 200\r\n\r\n"), 200);
    EXPECT_EQ(ParseHttpStatus("ICY 200 OK\r\n\r\n"), 0);
    EXPECT_EQ(ParseHttpStatus("HTTP/1.1 2x0 OK\r\n\r\n"), 0);
    std::int64_t start = 0;
    std::int64_t total = 0;
    ASSERT_TRUE(ParseHttpContentRange("HTTP/1.1 416 R\r\nContent-Range: bytes */1234\r\n\r\n", start, total));
    EXPECT_EQ(start, -1);
    EXPECT_EQ(total, 1234);
    EXPECT_FALSE(ParseHttpContentRange("HTTP/1.1 206 R\r\nContent-Range: bytes 9-3/10\r\n\r\n", start, total));
    // The last byte's offset must lie below the total.
    EXPECT_FALSE(ParseHttpContentRange("HTTP/1.1 206 R\r\nContent-Range: bytes 0-10/10\r\n\r\n", start, total));
    EXPECT_FALSE(ParseHttpContentRange("HTTP/1.1 206 R\r\nContent-Range: bytes 5-20/10\r\n\r\n", start, total));
    ASSERT_TRUE(ParseHttpContentRange("HTTP/1.1 206 R\r\nContent-Range: bytes 0-9/10\r\n\r\n", start, total));
    EXPECT_EQ(total, 10);
    ASSERT_TRUE(ParseHttpContentRange("HTTP/1.1 206 R\r\nContent-Range: bytes 0-99/*\r\n\r\n", start, total));
    EXPECT_EQ(total, -1);
    EXPECT_FALSE(ParseHttpContentRange("HTTP/1.1 206 R\r\n\r\n", start, total));
}

TEST(HttpMessage, HeaderEndAndEscapes)
{
    const char text[] = "HTTP/1.1 200 OK\r\nA: \"b\"\r\n\r\nbody";
    EXPECT_EQ(FindHttpHeaderEnd(text, std::strlen(text)), std::strlen(text) - 4);
    EXPECT_EQ(FindHttpHeaderEnd(text, 20), std::string::npos);
    EXPECT_EQ(EscapeHttpHeaderText("A: \"b\"\r\n"), "A: \\\"b\\\"\\r\\n");
}
