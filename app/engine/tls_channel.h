// TlsChannel: the client side of TLS over a connected WinSock socket through Schannel (SSPI), with the
// server's certificate chain and host name verified after the handshake.
#pragma once

#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The answer of an operation that failed inside TLS; Error() says why.
constexpr int kTlsChannel_Failed = -1;

class TlsChannel
{
  public:
    // Waits until the socket can be read: 0, or a non-zero code that ends the operation and is answered as is.
    using Wait = std::function<int()>;

    // Over socket (connected, not owned); wait is called before each receive.
    TlsChannel(SOCKET socket, Wait wait);
    // Frees the security context and the credentials; the socket stays open.
    ~TlsChannel();
    TlsChannel(const TlsChannel &) = delete;
    TlsChannel &operator=(const TlsChannel &) = delete;

    // The handshake with host as the server name (SNI), then the verification: the chain's trust status must
    // be 0 and the SSL policy must accept the certificate for host. 0, a wait code, or kTlsChannel_Failed.
    int Handshake(const std::string &host);
    // Encrypts and sends all size bytes: 0 or kTlsChannel_Failed.
    int Send(const char *data, std::size_t size);
    // Up to size decrypted bytes into buffer, got 0 at the end of the stream: 0, a wait code, or
    // kTlsChannel_Failed.
    int Receive(char *buffer, std::size_t size, std::size_t &got);
    // What failed last.
    const std::string &Error() const { return mError; }

  private:
    int Fail(const char *what, long status);
    int RunHandshake(bool renegotiation);
    int ReceiveMore();
    bool SendRaw(const char *data, std::size_t size);
    int Verify();
    int DecryptOne(char *buffer, std::size_t size, std::size_t &got);

    SOCKET mSocket;
    Wait mWait;
    std::wstring mHost;
    CredHandle mCredentials = {};
    CtxtHandle mContext = {};
    bool mHaveCredentials = false;
    bool mHaveContext = false;
    bool mEnded = false;
    SecPkgContext_StreamSizes mSizes = {};
    std::vector<char> mIn;    // received, not yet decrypted bytes: mIn[0, mInLength)
    std::size_t mInLength = 0;
    std::vector<char> mPlain; // decrypted bytes the caller had no room for: mPlain[mPlainAt, end)
    std::size_t mPlainAt = 0;
    std::vector<char> mOut;   // one encrypted record being sent
    std::string mError;
};
