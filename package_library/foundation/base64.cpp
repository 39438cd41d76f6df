/*
 * Packs three input bytes at a time into a 24-bit group and looks up its four 6-bit slices; one or
 * two leftover bytes are padded separately.
 */
#include "package_library/foundation/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string base64_encode(const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string result;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    result.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned long group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        result += kAlphabet[(group >> 18) & 0x3F];
        result += kAlphabet[(group >> 12) & 0x3F];
        result += kAlphabet[(group >> 6) & 0x3F];
        result += kAlphabet[group & 0x3F];
    }
    // Is 0, 1 or 2; at 0, as for empty input, nothing more is added.
    const std::size_t rest = length - i;
    if (rest == 1) {
        // The missing low bits are zero: the byte 0x4D gives slices 19 and 16, hence "TQ==".
        const unsigned long group = bytes[i] << 16;
        result += kAlphabet[(group >> 18) & 0x3F];
        result += kAlphabet[(group >> 12) & 0x3F];
        result += "==";
    } else if (rest == 2) {
        const unsigned long group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        result += kAlphabet[(group >> 18) & 0x3F];
        result += kAlphabet[(group >> 12) & 0x3F];
        result += kAlphabet[(group >> 6) & 0x3F];
        result += '=';
    }
    return result;
}
