// Process-wide socket start-up and the services-database lookup of well-known ports.
#pragma once

#include <string>

namespace zodu_filename {

// Starts WinSock 2.0 on the first call of the process; later calls do nothing.
// Throws tcp_client_server::tcp_client_server_runtime_error "WSAStartup() failed".
void start_winsock_once();

// True when the services database gives scheme (under "tcp", then "udp") the port of the decimal text.
// Starts the socket layer first (may throw as start_winsock_once).
bool is_well_known_port(const std::string& scheme, const std::string& port);

} // namespace zodu_filename
