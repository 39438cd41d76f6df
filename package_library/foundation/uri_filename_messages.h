// The parse-failure messages of file names and URIs, shown without the password of credentials.
#pragma once

#include <string>

namespace zodu_filename {

enum class parse_message {
    tilde_user,            // M1
    home_tilde,            // M2
    home_not_absolute,     // M3
    too_many_backslashes,  // M4
    special_device_prefix, // M5
    long_name_unknown,     // M6
    unc_two_ports,         // M7
    unc_no_share,          // M8
    smb_no_share,          // M9
    empty_credentials,     // M10
    port_not_digits,       // M11
    empty_domain,          // M12
    query_name_space,      // M13
    query_name_empty,      // M14
    reserved_device,       // M15
    unsupported_character, // M16
};

// The text of a name with the password of its URI credentials and the ":" before it left out.
std::string text_without_password(const std::string& text);

// The message of a parse failure; text is the name being parsed (the port text for port_not_digits).
std::string parse_message_text(parse_message message, const std::string& text);

// Throws zodu_filename_exception_parameter with parse_message_text(message, text).
[[noreturn]] void throw_parse_error(parse_message message, const std::string& text);

} // namespace zodu_filename
