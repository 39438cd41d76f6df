// The client socket's exception kinds (no integer code); shared by the socket start-up and the client socket.
#pragma once

#include <stdexcept>
#include <string>

namespace tcp_client_server {

// A failure of the socket layer or of a connection.
class tcp_client_server_runtime_error : public std::runtime_error {
public:
    explicit tcp_client_server_runtime_error(const std::string& what) : std::runtime_error(what) {}
};

// A call that the client socket cannot accept.
class tcp_client_server_logic_error : public std::logic_error {
public:
    explicit tcp_client_server_logic_error(const std::string& what) : std::logic_error(what) {}
};

// An invalid argument (port, address) given to the client socket.
class tcp_client_server_parameter_error : public tcp_client_server_logic_error {
public:
    explicit tcp_client_server_parameter_error(const std::string& what) : tcp_client_server_logic_error(what) {}
};

} // namespace tcp_client_server
