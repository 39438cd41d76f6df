#include "package_library/foundation/socket_services.h"

#include <winsock2.h>

#include <map>
#include <mutex>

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

// The port the services database gives the scheme (under "tcp", then "udp"), or -1. Each lookup reads the
// whole database (Wine reads its file anew), and every parse of a URI with a port asks: the answer is kept
// for the run, one per scheme.
long well_known_port(const std::string& scheme)
{
    static std::mutex guard;
    static std::map<std::string, long> known;
    const std::lock_guard<std::mutex> hold(guard);
    const auto found = known.find(scheme);
    if (found != known.end()) {
        return found->second;
    }
    const servent* entry = getservbyname(scheme.c_str(), "tcp");
    if (entry == nullptr) {
        entry = getservbyname(scheme.c_str(), "udp");
    }
    const long number = entry != nullptr ? ntohs(static_cast<u_short>(entry->s_port)) : -1;
    known.emplace(scheme, number);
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
    return well_known_port(scheme) == number;
}

} // namespace zodu_filename
