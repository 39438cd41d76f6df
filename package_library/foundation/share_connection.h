// The process-wide table of connected network shares and the call that connects one.
#pragma once

#include <string>

namespace zodu_filename {

// True once the share root (\\server\share) was connected in this process.
bool is_share_connected(const std::string& root);
// Records the root as connected now.
void mark_share_connected(const std::string& root);

// Connects the root as a temporary disk connection with user and password (empty ones passed as null);
// 0 on success, else the system's error code.
unsigned long connect_share_root(const std::string& root, const std::string& user, const std::string& password);

// The call that makes the connection (WNetAddConnection2A by default); replaceable where the system
// offers no network provider. Returns the previous one.
using share_connector = unsigned long (*)(const std::string& root, const char* user, const char* password);
share_connector set_share_connector(share_connector connector);

} // namespace zodu_filename
