// Base64 encoding (RFC 4648 alphabet, "=" padding, no line breaks) for HTTP Basic authorization.
#pragma once

#include <cstddef>
#include <string>

// The Base64 text of length bytes at data; padded with "=" to a multiple of 4 characters.
std::string base64_encode(const void* data, std::size_t length);
