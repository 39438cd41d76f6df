/*
 * Percent-encodes and decodes path text, holds a name in UTF-8 and UTF-16, and answers simple
 * questions about a parsed name. An os_filename_t is set with one form; the first request for the
 * other converts it and moves f_state to 3, after which both are returned as stored. The
 * uri_filename constructors leave the splitting into parts to parse_text and skip it for empty
 * input.
 */
#include "package_library/foundation/uri_filename.h"

#include <stdexcept>

#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/uri_filename_messages.h"

namespace zodu_filename {

namespace {

bool must_encode(unsigned char c)
{
    // "/" is not in the set, so separators stay as they are: "a b/c%" gives "a%20b/c%25".
    return c <= 0x20 || c >= 0x7F || c == '%' || c == '#' || c == '?' || c == '\\';
}

} // namespace

// "%" is encoded too (so decoding gives the same bytes back), and so are control characters
// (no CR or LF can reach a request line) and "\" (a separator when the text is parsed again).
std::string uri_encode(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (must_encode(c)) {
            characters::append_percent_encoded(result, c);
        } else {
            result += ch;
        }
    }
    return result;
}

// A "+" is a plus in a path ("pkg_1.0+dfsg-1_all.deb"); only "%XX" is decoded.
std::string uri_decode(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = characters::percent_byte_at(text, i);
        if (byte >= 0) {
            result += static_cast<char>(byte);
            // Together with the loop's own step this passes the whole escape. The decoded byte is
            // not looked at again, so "%2541" gives "%41".
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

os_filename_t::os_filename_t(const std::string& utf8) : f_state(1), f_utf8(utf8) {}

os_filename_t::os_filename_t(const std::wstring& utf16) : f_state(2), f_utf16(utf16) {}

os_filename_t& os_filename_t::operator=(const std::wstring& utf16)
{
    f_state = 2;
    f_utf16 = utf16;
    f_utf8.clear();
    return *this;
}

void os_filename_t::require_defined() const
{
    if (f_state == 0) {
        throw std::logic_error("this os_filename_t object was not defined");
    }
}

std::string os_filename_t::utf8_text() const
{
    require_defined();
    if (f_state == 2) {
        // The state changes only after the conversion, so if that throws, the object still counts
        // as UTF-16 only.
        f_utf8 = libutf8::wide_to_utf8(f_utf16);
        f_state = 3;
    }
    return f_utf8;
}

std::wstring os_filename_t::utf16_text() const
{
    require_defined();
    if (f_state == 1) {
        f_utf16 = libutf8::utf8_to_wide(f_utf8);
        f_state = 3;
    }
    return f_utf16;
}

std::wstring os_filename_t::native_text() const
{
    return utf16_text();
}

uri_filename::uri_filename(const char* text)
{
    if (text != nullptr && *text != '\0') {
        parse_text(text);
    }
}

uri_filename::uri_filename(const std::string& text)
{
    if (!text.empty()) {
        parse_text(text);
    }
}

// Assigning a fresh value resets the cached status and real path along with the parts.
void uri_filename::clear()
{
    *this = uri_filename();
}

std::string uri_filename::input_text_without_password() const
{
    return text_without_password(f_input_text);
}

bool uri_filename::has_absolute_path() const
{
    if (f_input_text.empty()) {
        return false;
    }
    if (f_scheme != "file") {
        return true;
    }
    // The drive letter plays no part here; a "file" name whose path lacks the leading "/" is
    // relative even with a drive.
    return !f_path.empty() && f_path.front() == '/';
}

bool uri_filename::is_direct_path() const
{
    // The empty name has an empty f_scheme and so gives false.
    return f_scheme == "file" || f_scheme == "smb" || f_scheme == "smbs";
}

} // namespace zodu_filename
