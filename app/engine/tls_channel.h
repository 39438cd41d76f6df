// TlsChannel: the client side of TLS through Schannel (SSPI) over a byte stream (the downloader's socket),
// with the server's certificate chain and host name verified after the handshake.
#pragma once

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The answer of an operation that failed inside TLS; Error() says why.
constexpr int kTlsChannel_Failed = -1;

class TlsChannel
{
  public:
    // Receives up to size bytes of the stream, got 0 when the peer closed it: 0, or a non-zero code that ends
    // the operation and is answered as is.
    using Read = std::function<int(char *buffer, std::size_t size, std::size_t &got)>;
    // Sends all size bytes: false when it could not.
    using Write = std::function<bool(const char *data, std::size_t size)>;

    // Over the stream that read and write reach (connected, not owned).
    TlsChannel(Read read, Write write);
    // Frees the security context and the credentials; the stream stays open.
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

    Read mRead;
    Write mWrite;
    std::wstring mHost;
    CredHandle mCredentials = {};
    CtxtHandle mContext = {};
    bool mHaveCredentials = false;
    bool mHaveContext = false;
    bool mEnded = false;
    SecPkgContext_StreamSizes mSizes = {};
    std::vector<char> mIn; // received, not yet decrypted bytes: mIn[0, mInLength)
    std::size_t mInLength = 0;
    std::vector<char> mPlain; // decrypted bytes the caller had no room for: mPlain[mPlainAt, end)
    std::size_t mPlainAt = 0;
    std::vector<char> mOut; // one encrypted record being sent
    std::string mError;
};
