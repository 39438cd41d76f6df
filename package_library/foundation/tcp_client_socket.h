// The TCP client socket of the tcp_client_server module: connects at once, with connect and receive time-outs.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "package_library/foundation/tcp_client_server_errors.h"

namespace tcp_client_server {

// One connected TCP stream; closed by the destructor. Not copyable.
class client_socket {
public:
    static constexpr unsigned kDefaultConnectTimeoutMs = 30000;
    static constexpr unsigned kDefaultReceiveTimeoutMs = 60000;

    // Connects to address:port within connect_timeout_ms; throws tcp_client_server_parameter_error for a port
    // outside 0-65535 or an empty address, tcp_client_server_runtime_error when it cannot resolve or connect.
    client_socket(const std::string& address, std::int32_t port,
                  unsigned connect_timeout_ms = kDefaultConnectTimeoutMs);
    ~client_socket();
    client_socket(const client_socket&) = delete;
    client_socket& operator=(const client_socket&) = delete;

    // One recv with flags 0: bytes read, 0 when the peer closed, -1 on error or time-out.
    int receive(char* buffer, std::int32_t size);
    // One send with flags 0: bytes sent, or -1 on error or time-out.
    int transmit(const char* bytes, std::int32_t length);

    // Time-outs of later receive() and transmit() calls, in milliseconds (0: wait for ever).
    void set_timeouts(unsigned receive_timeout_ms, unsigned transmit_timeout_ms);
    // True when the last receive() or transmit() failed because its time-out passed.
    bool last_call_timed_out() const { return f_timed_out; }

    std::int32_t port() const { return f_port; }
    const std::string& address() const { return f_address; }

private:
    SOCKET f_socket = INVALID_SOCKET;
    std::int32_t f_port = 0;
    std::string f_address;
    bool f_timed_out = false;
};

} // namespace tcp_client_server
