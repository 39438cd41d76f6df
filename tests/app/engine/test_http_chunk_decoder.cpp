// The chunked-body decoder: well-formed bodies give the same payload however they are cut into pieces;
// malformed framing stops the body and counts nothing of the piece.
#include "app/engine/http_chunk_decoder.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

struct outcome {
    std::string payload;
    bool done;
    bool malformed;
};

// Feeds body to a fresh decoder in pieces of step bytes.
outcome decode(const std::string &body, std::size_t step)
{
    HttpChunkDecoder decoder;
    outcome out{"", false, false};
    for (std::size_t at = 0; at < body.size() && !decoder.Malformed(); at += step) {
        std::string piece = body.substr(at, step);
        out.payload.append(piece.data(), decoder.Decode(piece.data(), piece.size()));
    }
    out.done = decoder.Done();
    out.malformed = decoder.Malformed();
    return out;
}

TEST(HttpChunkDecoder, WellFormedBodiesDecodeTheSameInEveryCut)
{
    const std::string big(70000, 'q');
    struct row {
        std::string body;
        std::string payload;
    };
    const row rows[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"6\r\nhello \r\nA;name=value\r\nchunked!!!\r\n0\r\nX-Trailer: done\r\nY: 2\r\n\r\ntail ignored",
         "hello chunked!!!"},
        {"0\r\n\r\n", ""},
        {"00011170 \r\n" + big + "\r\n0\r\n\r\n", big},
        {"3\r\n\r\n\r\r\n0\r\n\r\n", "\r\n\r"},
    };
    for (const row &r : rows) {
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, r.body.size()}) {
            const outcome out = decode(r.body, step);
            EXPECT_EQ(out.payload, r.payload) << r.body.substr(0, 40) << " step " << step;
            EXPECT_TRUE(out.done) << r.body.substr(0, 40) << " step " << step;
            EXPECT_FALSE(out.malformed);
        }
    }
}

TEST(HttpChunkDecoder, MalformedFramingStopsTheBody)
{
    const char *const rows[] = {
        "zz\r\nhello\r\n",          // not a hexadecimal size
        "\r\nhello\r\n",            // no size at all
        "-5\r\nhello\r\n",          // a sign
        "5\nhello\r\n0\r\n\r\n",    // a bare line feed ends the size line
        "5\r\nhelloX\r\n0\r\n\r\n", // more payload than announced
        "1000000000000000\r\n",     // 16 digits
        "5;ext\nhello\r\n",         // a line feed inside the extension
        "0\r\nX: y\n\r\n",          // a bare line feed in the trailer
    };
    for (const char *body : rows) {
        const outcome out = decode(body, 1000);
        EXPECT_TRUE(out.malformed) << body;
        EXPECT_FALSE(out.done) << body;
        EXPECT_EQ(out.payload, "") << body;
    }
    // An endless size line or trailer is refused, not read forever.
    EXPECT_TRUE(decode("5;" + std::string(5000, 'e') + "\r\n", 1000).malformed);
    EXPECT_TRUE(decode("0\r\n" + std::string(70000, 't') + "\r\n\r\n", 4096).malformed);
    // A body cut before its last chunk is neither done nor malformed: the transfer broke.
    const outcome cut = decode("5\r\nhel", 2);
    EXPECT_EQ(cut.payload, "hel");
    EXPECT_FALSE(cut.done);
    EXPECT_FALSE(cut.malformed);
}

} // namespace
