// The parse-failure messages of file names and URIs, shown without the password of credentials.
#pragma once

#include <string>

namespace zodu_filename {

enum class parse_message {
    tilde_user,
    home_tilde,
    home_not_absolute,
    too_many_backslashes,
    special_device_prefix,
    long_name_unknown,
    unc_two_ports,
    unc_no_share,
    unc_server_colon,
    smb_no_share,
    empty_credentials,
    port_not_digits,
    empty_domain,
    query_name_space,
    query_name_empty,
    reserved_device,
    unsupported_character,
};

// The text of a name with the password of its URI credentials and the ":" before it left out.
std::string text_without_password(const std::string& text);

// The message of a parse failure; text is the name being parsed (the port text for port_not_digits).
std::string parse_message_text(parse_message message, const std::string& text);

// Throws zodu_filename_exception_parameter with parse_message_text(message, text).
[[noreturn]] void throw_parse_error(parse_message message, const std::string& text);

} // namespace zodu_filename
