/*
 * Opens one TCP connection through WinSock with a bounded connect, then sends and receives over it
 * with blocking calls. The constructor does the whole set-up: it checks the arguments, starts
 * WinSock, resolves the address, connects to the first result and sets the default time-outs, so
 * an object that exists is connected. Set-up failures are thrown, while later transfer failures
 * come back as return values with a flag that tells time-outs apart.
 */
#include "package_library/foundation/tcp_client_socket.h"

#include <ws2tcpip.h>

#include <cstdio>

#include "package_library/foundation/socket_services.h"

namespace tcp_client_server {

namespace {

// The address list of getaddrinfo, freed in every case.
class address_list {
public:
    address_list(const std::string& address, const char* port_text)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        // A failed lookup leaves a null list, which the constructor below turns into its
        // exception.
        if (getaddrinfo(address.c_str(), port_text, &hints, &f_list) != 0) {
            f_list = nullptr;
        }
    }
    ~address_list()
    {
        if (f_list != nullptr) {
            freeaddrinfo(f_list);
        }
    }
    // A copy would free the same list twice.
    address_list(const address_list&) = delete;
    address_list& operator=(const address_list&) = delete;

    const addrinfo* first() const { return f_list; }

private:
    addrinfo* f_list = nullptr;
};

bool set_blocking(SOCKET s, bool blocking)
{
    u_long non_blocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

// Connects s to the address within timeout_ms; the WinSock error, 0 on success, WSAETIMEDOUT on time-out.
int connect_within(SOCKET s, const addrinfo* to, unsigned timeout_ms)
{
    // On a blocking socket connect() would wait for the system's own limit; non-blocking, it
    // returns at once and select() does the waiting.
    if (!set_blocking(s, false)) {
        return WSAGetLastError();
    }
    if (connect(s, to->ai_addr, static_cast<int>(to->ai_addrlen)) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
            return error;
        }
        fd_set writable;
        // WinSock reports a failed connection attempt in the except set, not the write set, so
        // without this set a refused connection would look like a time-out.
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        // Whole seconds and the rest in microseconds: 2500 ms gives 2 s and 500000 us.
        timeval limit{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
        const int ready = select(0, nullptr, &writable, &failed, &limit);
        if (ready == 0) {
            return WSAETIMEDOUT;
        }
        if (ready < 0) {
            return WSAGetLastError();
        }
        // select() only tells that the attempt ended; SO_ERROR holds its outcome.
        int socket_error = 0;
        int length = sizeof(socket_error);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socket_error), &length) != 0) {
            return WSAGetLastError();
        }
        if (socket_error != 0 || FD_ISSET(s, &failed)) {
            return socket_error != 0 ? socket_error : WSAECONNREFUSED;
        }
    }
    // Back to blocking mode, as receive() and transmit() rely on calls that wait up to the
    // socket's time-outs. The error paths skip this because the constructor closes the socket.
    return set_blocking(s, true) ? 0 : WSAGetLastError();
}

} // namespace

client_socket::client_socket(const std::string& address, std::int32_t port, unsigned connect_timeout_ms)
    : f_port(port), f_address(address)
{
    if (port < 0 || port > 65535) {
        throw tcp_client_server_parameter_error("invalid port for a client socket");
    }
    if (address.empty()) {
        throw tcp_client_server_parameter_error("an empty address is not valid for a client socket");
    }
    // Must come before getaddrinfo() and socket(), which fail until WinSock is started.
    zodu_filename::start_winsock_once();

    char port_text[16];
    std::snprintf(port_text, sizeof(port_text), "%d", static_cast<int>(port));
    const address_list addresses(address, port_text);
    const addrinfo* first = addresses.first();
    if (first == nullptr) {
        throw tcp_client_server_runtime_error("invalid address or port for client connection: \"" + address + ":" +
                                              port_text + "\"");
    }
    f_socket = socket(first->ai_family, SOCK_STREAM, IPPROTO_TCP);
    const int error =
        f_socket == INVALID_SOCKET ? WSAGetLastError() : connect_within(f_socket, first, connect_timeout_ms);
    if (error != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here. The
        // error code was taken earlier, as closesocket() may change the last error.
        if (f_socket != INVALID_SOCKET) {
            closesocket(f_socket);
            f_socket = INVALID_SOCKET;
        }
        if (error == WSAETIMEDOUT) {
            throw tcp_client_server_runtime_error("could not connect client socket to \"" + address + "\" within " +
                                                  std::to_string(connect_timeout_ms / 1000) + " seconds");
        }
        throw tcp_client_server_runtime_error("could not connect client socket to \"" + address + "\"");
    }
    set_timeouts(kDefaultReceiveTimeoutMs, kDefaultReceiveTimeoutMs);
}

client_socket::~client_socket()
{
    if (f_socket != INVALID_SOCKET) {
        closesocket(f_socket);
    }
}

int client_socket::receive(char* buffer, std::int32_t size)
{
    const int result = recv(f_socket, buffer, size, 0);
    // Set again by each transfer, so it describes the latest one only; the last error is read at
    // once, before another socket call can replace it.
    f_timed_out = result < 0 && WSAGetLastError() == WSAETIMEDOUT;
    return result;
}

int client_socket::transmit(const char* bytes, std::int32_t length)
{
    const int result = send(f_socket, bytes, length, 0);
    f_timed_out = result < 0 && WSAGetLastError() == WSAETIMEDOUT;
    return result;
}

void client_socket::set_timeouts(unsigned receive_timeout_ms, unsigned transmit_timeout_ms)
{
    // WinSock takes these limits as a DWORD of milliseconds, not as a timeval; 0 means wait
    // without limit.
    const DWORD receive_limit = receive_timeout_ms;
    const DWORD transmit_limit = transmit_timeout_ms;
    setsockopt(f_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive_limit), sizeof(receive_limit));
    setsockopt(f_socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&transmit_limit),
               sizeof(transmit_limit));
}

} // namespace tcp_client_server
