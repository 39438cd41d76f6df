/*
 * Turns the reason a name failed to parse into the text of an exception, with the password of URI
 * credentials cut out before the name is quoted. throw_parse_error hands its reason to
 * parse_message_text, which sends the name through text_without_password and then picks the
 * sentence. The cut searches the raw text and needs no parsed parts, so it works on a name that
 * did not parse. No state is kept between calls.
 */
#include "package_library/foundation/zodu_util.h"
#include "package_library/foundation/uri_filename_messages.h"

#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/zodu_exception.h"

namespace zodu_filename {

namespace {

using characters::is_scheme_character;
using characters::is_separator;
using zodu_util::quoted;

// True when the text before "://" can be read as a scheme (optionally after a drive "X:").
bool could_be_scheme(const std::string& prefix)
{
    std::size_t i = 0;
    // The drive letter and its colon are stepped over, so in "C:smb" just "smb" is tested. An
    // empty prefix passes, as the loop finds nothing to refuse.
    if (prefix.size() >= 2 && prefix[1] == ':' && is_scheme_character(prefix[0])) {
        i = 2;
    }
    for (; i < prefix.size(); ++i) {
        if (!is_scheme_character(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string text_without_password(const std::string& text)
{
    const std::size_t marker = text.find("://");
    if (marker == std::string::npos || !could_be_scheme(text.substr(0, marker))) {
        return text;
    }
    std::size_t start = marker + 3;
    while (start < text.size() && is_separator(text[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) {
        ++end;
    }
    const std::size_t at = text.find('@', start);
    if (at == std::string::npos || at >= end) {
        return text;
    }
    const std::size_t colon = text.find(':', start);
    // Without a colon before the "@" there is a user but no password; a colon after it can start a
    // port.
    if (colon == std::string::npos || colon >= at) {
        return text;
    }
    return text.substr(0, colon) + text.substr(at);
}

std::string parse_message_text(parse_message message, const std::string& text)
{
    const std::string name = quoted(text_without_password(text));
    switch (message) {
    case parse_message::tilde_user:
        return "tilde + username is not supported; '~/' was expected at the start of your filename.";
    case parse_message::home_tilde:
        return "$HOME path cannot itself start with a tilde (~).";
    case parse_message::home_not_absolute:
        return "$HOME path is not absolute; we cannot safely replace the ~ character.";
    case parse_message::too_many_backslashes:
        return "MS-Windows filename " + name + " is incorrect (put too many \\?)";
    case parse_message::special_device_prefix:
        return "special MS-Windows filename " + name + " is not supported";
    case parse_message::long_name_unknown:
        return "long MS-Windows filename " + name + " is not supported (path not understood)";
    case parse_message::unc_two_ports:
        return "UNC path supports at most one port in " + name;
    case parse_message::unc_no_share:
        return "UNC paths require at least the share name not found in " + name;
    case parse_message::unc_server_colon:
        return "UNC path server names cannot include a colon (:) in " + name;
    case parse_message::smb_no_share:
        return "smb paths require at least the share name not found in " + name;
    case parse_message::empty_credentials:
        return "when specifying a username and password, both must be valid (not empty): " + name;
    case parse_message::port_not_digits:
        return "a port in a URI must exclusively be composed of digits. " + quoted(text) + " is not valid!";
    case parse_message::empty_domain:
        return "the resulting domain is empty and that is not valid for this scheme. " + name + " is not valid!";
    case parse_message::query_name_space:
        return "a URI query string variable name cannot include a space in " + name;
    case parse_message::query_name_empty:
        return "a URI query string variable name cannot be empty in " + name;
    case parse_message::reserved_device:
        return "Win32 special file name in " + name + " is not supported";
    case parse_message::unsupported_character:
        return "file name " + name + " includes characters that are unsupported under MS-Windows";
    }
    // Reached just for a value outside the enumerators. As the switch has no default, a compiler
    // can warn about a new enumerator without a case.
    return "invalid file name " + name;
}

void throw_parse_error(parse_message message, const std::string& text)
{
    throw zodu_filename_exception_parameter(parse_message_text(message, text));
}

} // namespace zodu_filename
