/*
 * Remembers which share roots were connected and passes connection requests to a replaceable
 * function. The two are independent: connect_share_root does not touch the table, so the caller
 * must call mark_share_connected after a result of 0.
 */
#include "package_library/foundation/share_connection.h"

#include <windows.h>
#include <winnetwk.h>

#include <ctime>
#include <map>
#include <vector>

namespace zodu_filename {

namespace {

// Share root -> seconds since 1970 when it was connected; 0 while not connected yet.
std::map<std::string, std::time_t>& connected_shares()
{
    static std::map<std::string, std::time_t> table;
    return table;
}

unsigned long add_connection(const std::string& root, const char* user, const char* password)
{
    // The system structure takes a non-const, null-terminated string, hence a writable copy that
    // lives until the call returns.
    std::vector<char> remote(root.begin(), root.end());
    remote.push_back('\0');
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpRemoteName = remote.data();
    return WNetAddConnection2A(&resource, password, user, CONNECT_TEMPORARY);
}

share_connector& current_connector()
{
    static share_connector connector = add_connection;
    return connector;
}

} // namespace

bool is_share_connected(const std::string& root)
{
    // Asking about an unknown root adds it with time 0; emplace leaves an existing time unchanged.
    const auto [it, added] = connected_shares().emplace(root, 0);
    (void)added;
    return it->second != 0;
}

void mark_share_connected(const std::string& root)
{
    connected_shares()[root] = std::time(nullptr);
}

unsigned long connect_share_root(const std::string& root, const std::string& user, const std::string& password)
{
    return current_connector()(root, user.empty() ? nullptr : user.c_str(),
                               password.empty() ? nullptr : password.c_str());
}

share_connector set_share_connector(share_connector connector)
{
    share_connector previous = current_connector();
    // The pointer is called without a check, so it must not be null.
    current_connector() = connector;
    return previous;
}

} // namespace zodu_filename
