// The password of a repository address, taken from the database's "core/sources.list" when the address
// is used: addresses are kept, stored and logged with their user but never with the password.
#pragma once

#include <string>

// The address with the password of the sources entry of its scheme, user, host and port put back; the
// address itself when it names no user, or no entry has a password for it.
std::string vkWithSourcePassword(const std::string &address);
