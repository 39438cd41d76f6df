// The downloader's connections: bounded connects to every address of the host, TLS for https, and
// sends and receives that give way to cancel and pause.
#include "app/engine/package_downloader.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "app/core/analytics_log.h"
#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/engine/download_limits.h"
#include "app/engine/tls_channel.h"

namespace
{

// Gives the numeric form of an address for logs, without a name lookup. It is empty when the
// conversion fails, which does not hold up the connect.
std::string address_text(const sockaddr *address, int length)
{
    wchar_t host[NI_MAXHOST] = {};
    if (GetNameInfoW(address, length, host, NI_MAXHOST, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    char *text = vkUTF16ToUTF8(host);
    std::string out = text != nullptr ? text : "";
    vkFree(text);
    return out;
}

// Connects without blocking and waits in slices; 0 connected (the socket stays non-blocking: receives try
// first and wait only when nothing is there), else the WinSock error or -1 on time out.
int connect_bounded(SOCKET socket, const sockaddr *address, int length, DWORD timeout, int (*stop)(void *),
                    void *context, int &stopResult)
{
    // Must come before connect, which would otherwise block for as long as the system likes, deaf
    // to the timeout, cancel and pause.
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    // WSAEWOULDBLOCK is the normal answer here: the connect has begun and select will tell how it
    // ends.
    if (connect(socket, address, length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        return WSAGetLastError();
    }
    const ULONGLONG end = GetTickCount64() + timeout;
    for (;;) {
        // Both sets are rebuilt in each round because select overwrites them with its findings.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        // The slice is given in microseconds: 250 ms becomes 250000.
        timeval slice = {0, static_cast<long>(kVxTolvaDownloader_WaitSlice) * 1000};
        const int ready = select(0, nullptr, &writable, &failed, &slice);
        if (ready == SOCKET_ERROR) {
            return WSAGetLastError();
        }
        // WinSock reports a failed connect through the exception set, and the reason has to be
        // fetched from the socket. If none is recorded, -1 keeps the failure from looking like
        // success.
        if (FD_ISSET(socket, &failed)) {
            int error = 0;
            int size = sizeof(error);
            getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size);
            return error != 0 ? error : -1;
        }
        if (FD_ISSET(socket, &writable)) {
            return 0;
        }
        // The stop code leaves through stopResult because asking consumes a cancel: a second
        // question would not find it. The time is checked after a slice, so the wait can overrun
        // its limit by about one slice.
        stopResult = stop(context);
        if (stopResult != 0 || GetTickCount64() >= end) {
            return -1;
        }
    }
}

} // namespace

// Resolves the host and tries its addresses in the order given until one connects. The timeout
// applies to each address: three dead ones can take three times the limit. On success the caller
// owns the socket and must close it.
SOCKET VxTolvaDownloader::ConnectToServer(const std::string &host, int port, int &result)
{
    // Set in advance, so that the failure paths below return it unless a stop replaces it.
    result = kVxTolvaDownload_NoConnection;
    wchar_t *wideHost = vkUTF8ToUTF16(host.c_str());
    const std::wstring service = std::to_wstring(port);
    ADDRINFOW hints = {};
    // Asks for both IPv4 and IPv6 addresses; the socket is then created with the family of the
    // address being tried.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW *addresses = nullptr;
    // A host name that could not be converted is given the error -1 and so takes the same way out
    // as a failed lookup.
    const int error = wideHost != nullptr ? GetAddrInfoW(wideHost, service.c_str(), &hints, &addresses) : -1;
    vkFree(wideHost);
    if (error != 0) {
        LogMessage("VxTolvaDownloader::ConnectToServer: invalid address or port for client connection: %s:%d, error: "
                   "%d\n",
                   host.c_str(), port, error);
        return INVALID_SOCKET;
    }
    SOCKET connected = INVALID_SOCKET;
    for (ADDRINFOW *address = addresses; address != nullptr && connected == INVALID_SOCKET;
         address = address->ai_next) {
        const SOCKET candidate = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (candidate == INVALID_SOCKET) {
            LogMessage("VxTolvaDownloader::ConnectToServer: could not create socket: %d\n", WSAGetLastError());
            continue;
        }
        const std::string text = address_text(address->ai_addr, static_cast<int>(address->ai_addrlen));
        if (!mQuiet) {
            LogAnalyticsEvent("Analytics.Application.DownloadAddress", "\"Package\":\"%s\", \"IPAddress\":\"%s\"",
                              PackageName(), text.c_str());
        }
        int stopResult = 0;
        // The callback is a plain function pointer, so the lambda captures nothing and gets the
        // downloader through the context argument.
        const int failure = connect_bounded(
            candidate, address->ai_addr, static_cast<int>(address->ai_addrlen), vkDownloadLimits().connectTimeout,
            [](void *self) { return static_cast<VxTolvaDownloader *>(self)->StopRequested(); }, this, stopResult);
        if (failure == 0) {
            connected = candidate;
            break;
        }
        LogMessage("VxTolvaDownloader::ConnectToServer: could not connect client socket to %s, error: %d\n",
                   text.c_str(), failure);
        closesocket(candidate);
        // A cancel or pause ends the search. Going on to the next address would lose the cancel,
        // which has already been taken.
        if (stopResult != 0) {
            result = stopResult;
            break;
        }
    }
    // Freed after the loop, since the addresses passed to connect lie in this list; the breaks
    // above lead here too.
    FreeAddrInfoW(addresses);
    if (connected == INVALID_SOCKET && result == kVxTolvaDownload_NoConnection) {
        LogMessage("VxTolvaDownloader::SendHTTPRequest: could not create socket: %d\n", WSAGetLastError());
    }
    return connected;
}

// Judges the average over a whole window, not single reads. With a window of 10000 ms and a
// minimum of 5000 bytes, 4000 bytes by its end mean too slow, while 6000 start a new window from
// zero.
bool VxTolvaDownloader::TooSlow(std::size_t received)
{
    const VxDownloadLimits &limits = vkDownloadLimits();
    mWindowBytes += static_cast<std::int64_t>(received);
    const ULONGLONG now = GetTickCount64();
    // Until the window has run its full length nothing is judged, so a slow start has time to
    // recover.
    if (now - mWindowStart < limits.rateWindow) {
        return false;
    }
    if (mWindowBytes < limits.rateMinimum) {
        LogMessage("VxTolvaDownloader[%p]: %s, %lld bytes in %lu ms, fewer than %lld\n", static_cast<void *>(this),
                   PackageName(), static_cast<long long>(mWindowBytes), static_cast<unsigned long>(now - mWindowStart),
                   static_cast<long long>(limits.rateMinimum));
        return true;
    }
    mWindowStart = now;
    mWindowBytes = 0;
    return false;
}

// Waits until the socket can be read, ending early for a stop, a long silence or a low rate.
// Readable includes a connection closed by the peer, which the following recv then reports.
int VxTolvaDownloader::WaitReadable(SOCKET socket)
{
    const DWORD silence = vkDownloadLimits().receiveTimeout;
    // The silence limit starts afresh with each call, so it measures the time since data last ran
    // out, not the length of the transfer.
    const ULONGLONG end = GetTickCount64() + silence;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval slice = {0, static_cast<long>(kVxTolvaDownloader_WaitSlice) * 1000};
        const int ready = select(0, &readable, nullptr, nullptr, &slice);
        if (ready == SOCKET_ERROR) {
            return kVxTolvaDownload_Broken;
        }
        if (ready > 0) {
            return 0;
        }
        const int stop = StopRequested();
        if (stop != 0) {
            return stop;
        }
        if (GetTickCount64() >= end) {
            LogMessage("VxTolvaDownloader[%p]: %s, no data for %lu ms\n", static_cast<void *>(this), PackageName(),
                       static_cast<unsigned long>(silence));
            return kVxTolvaDownload_Broken;
        }
        // Counts waiting time with 0 bytes. A server that sends a few bytes just before each
        // silence limit would pass that test, but not the rate window, which runs on across calls.
        if (TooSlow(0)) {
            return kVxTolvaDownload_Broken;
        }
    }
}

int VxTolvaDownloader::StartTls(Link &link, const std::string &host)
{
    // The host is passed for the certificate check, so it must be the name from the address and
    // not the numeric address connected to.
    const int result = link.tls->Handshake(host);
    if (result == 0) {
        return 0;
    }
    // Stops keep their own code; reported as no connection, a pause would end the request as
    // failed.
    if (result == kVxTolvaDownload_Cancelled || result == kVxTolvaDownload_Paused) {
        return result;
    }
    // A handshake that fails, stalls or cannot be verified counts as no connection.
    LogMessage("VxTolvaDownloader::ConnectToServer: TLS with %s failed: %s\n", host.c_str(),
               result == kTlsChannel_Failed ? link.tls->Error().c_str() : "no reply in time");
    return kVxTolvaDownload_NoConnection;
}

bool VxTolvaDownloader::SendAll(Link &link, const std::string &text)
{
    // The channel reports 0 for success, which is turned into true here to match SendRaw.
    if (link.tls != nullptr) {
        return link.tls->Send(text.data(), text.size()) == 0;
    }
    return SendRaw(link.socket, text.data(), text.size());
}

bool VxTolvaDownloader::SendRaw(SOCKET socket, const char *data, std::size_t size)
{
    // One deadline covers the whole text, and partial sends do not extend it.
    const ULONGLONG end = GetTickCount64() + vkDownloadLimits().receiveTimeout;
    while (size > 0) {
        // The length is capped at 1048576 bytes per call, which also keeps the cast to int in
        // range. The socket may accept less, so the pointer and the remaining size move on by what
        // was really sent.
        const int sent = send(socket, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        // A full send buffer is the one failure worth waiting for; other errors, or a full buffer
        // past the deadline, give up.
        if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK || GetTickCount64() >= end) {
            return false;
        }
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        timeval slice = {0, static_cast<long>(kVxTolvaDownloader_WaitSlice) * 1000};
        if (select(0, nullptr, &writable, nullptr, &slice) == SOCKET_ERROR) {
            return false;
        }
    }
    return true;
}

int VxTolvaDownloader::ReceiveRaw(SOCKET socket, char *buffer, std::size_t size, std::size_t &got)
{
    // Zeroed first, so that the error returns do not leave an old count with the caller.
    got = 0;
    // The socket does not block: a wait (a call of its own under Wine) only when nothing has come yet.
    for (;;) {
        const int received = recv(socket, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
        // Zero bytes means that the peer has closed its side: the caller gets result 0 with got 0
        // and must treat that as the end of the stream.
        if (received >= 0) {
            got = static_cast<std::size_t>(received);
            // Received bytes go into the rate window even when no wait was needed. A window that
            // ends too slow fails the read although data has just come.
            return TooSlow(got) ? kVxTolvaDownload_Broken : 0;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return kVxTolvaDownload_Broken;
        }
        // After a successful wait the loop tries recv again, because readiness is a hint and the
        // data still has to be fetched.
        const int wait = WaitReadable(socket);
        if (wait != 0) {
            return wait;
        }
    }
}

// Gives the reply readers one way to read, whether the link is plain or encrypted, with the same
// result codes.
int VxTolvaDownloader::ReceiveSome(Link &link, char *buffer, std::size_t size, std::size_t &got)
{
    if (link.tls == nullptr) {
        return ReceiveRaw(link.socket, buffer, size, got);
    }
    const int result = link.tls->Receive(buffer, size, got);
    // The channel's own failure code is not a download result, so it becomes a broken transfer,
    // which SendHTTPRequest may retry. Other codes, such as a cancel or pause, pass through
    // unchanged.
    if (result == kTlsChannel_Failed) {
        LogMessage("VxTolvaDownloader[%p]: %s, %s\n", static_cast<void *>(this), PackageName(),
                   link.tls->Error().c_str());
        return kVxTolvaDownload_Broken;
    }
    return result;
}
