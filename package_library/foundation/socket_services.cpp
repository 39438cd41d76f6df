#include "package_library/foundation/socket_services.h"

#include <winsock2.h>

#include "package_library/foundation/tcp_client_server_errors.h"

namespace zodu_filename {

namespace {

// The port's number, or -1 when it does not fit a port at all.
long port_number(const std::string& port)
{
    long number = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
        if (number > 65535) {
            return -1;
        }
    }
    return number;
}

} // namespace

// A function-local static: started once even when two threads parse at once, and tried again
// on the next call when the start-up threw.
void start_winsock_once()
{
    static const bool started = [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 0), &data) != 0) {
            throw tcp_client_server::tcp_client_server_runtime_error("WSAStartup() failed");
        }
        return true;
    }();
    (void)started;
}

bool is_well_known_port(const std::string& scheme, const std::string& port)
{
    start_winsock_once();
    const long number = port_number(port);
    if (number < 0) {
        return false;
    }
    const servent* entry = getservbyname(scheme.c_str(), "tcp");
    if (entry == nullptr) {
        entry = getservbyname(scheme.c_str(), "udp");
    }
    return entry != nullptr && ntohs(static_cast<u_short>(entry->s_port)) == number;
}

} // namespace zodu_filename
