#include "app/engine/tls_channel.h"

#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/utf16_text.h"

namespace
{

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
// The encrypted input grows to hold a whole handshake flight or record, never beyond this.
constexpr std::size_t kMaxInput = 1024 * 1024;
constexpr std::size_t kFirstInput = 64 * 1024;
constexpr unsigned char kAlertRecord = 21;
// ReceiveMore's answer when the peer closed the connection.
constexpr int kPeerClosed = -2;

std::string status_text(const char *what, long status)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s (0x%08lx)", what, static_cast<unsigned long>(status));
    return text;
}

// The output token of one handshake step, freed with the step.
struct output_token {
    SecBuffer buffer = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc desc = {SECBUFFER_VERSION, 1, &buffer};
    ~output_token()
    {
        if (buffer.pvBuffer != nullptr) {
            FreeContextBuffer(buffer.pvBuffer);
        }
    }
};

} // namespace

TlsChannel::TlsChannel(Read read, Write write) : mRead(std::move(read)), mWrite(std::move(write)) {}

TlsChannel::~TlsChannel()
{
    if (mHaveContext) {
        DeleteSecurityContext(&mContext);
    }
    if (mHaveCredentials) {
        FreeCredentialsHandle(&mCredentials);
    }
}

int TlsChannel::Fail(const char *what, long status)
{
    mError = status_text(what, status);
    return kTlsChannel_Failed;
}

bool TlsChannel::SendRaw(const char *data, std::size_t size)
{
    return mWrite(data, size);
}

// Appends received bytes to the encrypted input: 0, a code of the stream, kPeerClosed, or kTlsChannel_Failed.
int TlsChannel::ReceiveMore()
{
    if (mInLength == mIn.size()) {
        if (mIn.size() >= kMaxInput) {
            return Fail("a TLS record or handshake message is too long", 0);
        }
        mIn.resize(mIn.size() * 2);
    }
    std::size_t got = 0;
    const int result = mRead(mIn.data() + mInLength, mIn.size() - mInLength, got);
    if (result != 0) {
        return result;
    }
    if (got == 0) {
        return kPeerClosed;
    }
    mInLength += got;
    return 0;
}

int TlsChannel::Handshake(const std::string &host)
{
    VkWideText wide(host.c_str());
    if (wide.get() == nullptr) {
        return Fail("the server name cannot be converted", 0);
    }
    mHost = wide.get();
    mIn.resize(kFirstInput);
    SCHANNEL_CRED credentials = {};
    credentials.dwVersion = SCHANNEL_CRED_VERSION;
    // The chain and the name are verified here after the handshake, the same way on Windows and Wine.
    credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    SECURITY_STATUS status =
        AcquireCredentialsHandleW(nullptr, const_cast<wchar_t *>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                  &credentials, nullptr, nullptr, &mCredentials, &expiry);
    if (status != SEC_E_OK) {
        return Fail("AcquireCredentialsHandle failed", status);
    }
    mHaveCredentials = true;
    output_token token;
    DWORD flags = 0;
    status = InitializeSecurityContextW(&mCredentials, nullptr, const_cast<wchar_t *>(mHost.c_str()), kContextFlags, 0,
                                        0, nullptr, 0, &mContext, &token.desc, &flags, &expiry);
    if (status != SEC_I_CONTINUE_NEEDED) {
        return Fail("the TLS handshake could not start", status);
    }
    mHaveContext = true;
    if (!SendRaw(static_cast<const char *>(token.buffer.pvBuffer), token.buffer.cbBuffer)) {
        return Fail("sending the TLS handshake failed", static_cast<long>(GetLastError()));
    }
    const int handshake = RunHandshake(false);
    if (handshake != 0) {
        return handshake;
    }
    status = QueryContextAttributesW(&mContext, SECPKG_ATTR_STREAM_SIZES, &mSizes);
    if (status != SEC_E_OK) {
        return Fail("the TLS record sizes are unknown", status);
    }
    return Verify();
}

// Feeds the server's handshake messages (the input held and more received) to Schannel until the context is
// complete: 0, a wait code, or kTlsChannel_Failed. Bytes after the handshake stay in the input. A
// renegotiation starts with what the input holds, even nothing.
int TlsChannel::RunHandshake(bool renegotiation)
{
    for (int steps = 0; steps < 64; ++steps) {
        if (mInLength == 0 && !(renegotiation && steps == 0)) {
            const int more = ReceiveMore();
            if (more == kPeerClosed) {
                return Fail("the server closed the connection during the TLS handshake", 0);
            }
            if (more != 0) {
                return more;
            }
        }
        SecBuffer in[2] = {{static_cast<unsigned long>(mInLength), SECBUFFER_TOKEN, mIn.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
        output_token token;
        DWORD flags = 0;
        TimeStamp expiry;
        const SECURITY_STATUS status =
            InitializeSecurityContextW(&mCredentials, &mContext, const_cast<wchar_t *>(mHost.c_str()), kContextFlags, 0,
                                       0, &inDesc, 0, nullptr, &token.desc, &flags, &expiry);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            const int more = ReceiveMore();
            if (more == kPeerClosed) {
                return Fail("the server closed the connection during the TLS handshake", 0);
            }
            if (more != 0) {
                return more;
            }
            continue;
        }
        if (token.buffer.cbBuffer > 0 && token.buffer.pvBuffer != nullptr &&
            !SendRaw(static_cast<const char *>(token.buffer.pvBuffer), token.buffer.cbBuffer)) {
            return Fail("sending the TLS handshake failed", static_cast<long>(GetLastError()));
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            return Fail("the TLS handshake failed", status);
        }
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && in[1].cbBuffer <= mInLength) {
            std::memmove(mIn.data(), mIn.data() + mInLength - in[1].cbBuffer, in[1].cbBuffer);
            mInLength = in[1].cbBuffer;
        } else {
            mInLength = 0;
        }
        if (status == SEC_E_OK) {
            return 0;
        }
    }
    return Fail("the TLS handshake did not end", 0);
}

// The chain must be trusted (status 0) whatever the policy answers: under Wine the SSL policy accepts a
// chain to an unknown root, whose status says CERT_TRUST_IS_UNTRUSTED_ROOT.
int TlsChannel::Verify()
{
    PCCERT_CONTEXT certificate = nullptr;
    SECURITY_STATUS status = QueryContextAttributesW(&mContext, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK || certificate == nullptr) {
        return Fail("the server sent no certificate", status);
    }
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof(chainPara);
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    const BOOL built =
        CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, 0, nullptr, &chain);
    CertFreeCertificateContext(certificate);
    if (!built || chain == nullptr) {
        return Fail("the certificate chain could not be built", static_cast<long>(GetLastError()));
    }
    const DWORD trust = chain->TrustStatus.dwErrorStatus;
    HTTPSPolicyCallbackData https = {};
    https.cbStruct = sizeof(https);
    https.dwAuthType = AUTHTYPE_SERVER;
    https.pwszServerName = const_cast<wchar_t *>(mHost.c_str());
    CERT_CHAIN_POLICY_PARA policyPara = {};
    policyPara.cbSize = sizeof(policyPara);
    policyPara.pvExtraPolicyPara = &https;
    CERT_CHAIN_POLICY_STATUS policy = {};
    policy.cbSize = sizeof(policy);
    const BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &policy);
    CertFreeCertificateChain(chain);
    if (trust != 0) {
        return Fail("the server's certificate chain is not trusted", static_cast<long>(trust));
    }
    if (!checked || policy.dwError != 0) {
        return Fail("the server's certificate does not hold for its name",
                    checked ? static_cast<long>(policy.dwError) : static_cast<long>(GetLastError()));
    }
    return 0;
}

int TlsChannel::Send(const char *data, std::size_t size)
{
    const std::size_t record = mSizes.cbMaximumMessage;
    mOut.resize(mSizes.cbHeader + record + mSizes.cbTrailer);
    while (size > 0) {
        const std::size_t piece = std::min(size, record);
        std::memcpy(mOut.data() + mSizes.cbHeader, data, piece);
        SecBuffer buffers[4] = {{mSizes.cbHeader, SECBUFFER_STREAM_HEADER, mOut.data()},
                                {static_cast<unsigned long>(piece), SECBUFFER_DATA, mOut.data() + mSizes.cbHeader},
                                {mSizes.cbTrailer, SECBUFFER_STREAM_TRAILER, mOut.data() + mSizes.cbHeader + piece},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&mContext, 0, &desc, 0);
        if (status != SEC_E_OK) {
            return Fail("EncryptMessage failed", status);
        }
        if (!SendRaw(mOut.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer)) {
            return Fail("sending TLS data failed", static_cast<long>(GetLastError()));
        }
        data += piece;
        size -= piece;
    }
    return 0;
}

// Decrypts the first record of the input into buffer after its got bytes (what does not fit into mPlain): 0,
// 1 when more input is needed, a wait code, or kTlsChannel_Failed.
int TlsChannel::DecryptOne(char *buffer, std::size_t size, std::size_t &got)
{
    SecBuffer buffers[4] = {{static_cast<unsigned long>(mInLength), SECBUFFER_DATA, mIn.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    // The record's content type, in the clear before TLS 1.3: 21 for an alert.
    const bool alert = static_cast<unsigned char>(mIn[0]) == kAlertRecord;
    const SECURITY_STATUS status = DecryptMessage(&mContext, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        return 1;
    }
    if (status == SEC_I_CONTEXT_EXPIRED) {
        mEnded = true;
        mInLength = 0;
        return 0;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
        return Fail("DecryptMessage failed", status);
    }
    const SecBuffer *extra = nullptr;
    bool data = false;
    for (const SecBuffer &b : buffers) {
        if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
            data = true;
            const char *plain = static_cast<const char *>(b.pvBuffer);
            const std::size_t fits = std::min<std::size_t>(b.cbBuffer, size - got);
            std::memcpy(buffer + got, plain, fits);
            got += fits;
            mPlain.assign(plain + fits, plain + b.cbBuffer);
            mPlainAt = 0;
        } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
            extra = &b;
        }
    }
    if (extra != nullptr) {
        std::memmove(mIn.data(), mIn.data() + mInLength - extra->cbBuffer, extra->cbBuffer);
        mInLength = extra->cbBuffer;
    } else {
        mInLength = 0;
    }
    // Wine answers the server's close_notify with SEC_E_OK and no data, not SEC_I_CONTEXT_EXPIRED; the peer
    // may then keep the connection open, waiting for ours.
    if (status == SEC_E_OK && alert && !data) {
        mEnded = true;
        return 0;
    }
    // TLS 1.3 messages after the handshake (session tickets, key updates) go back through the handshake.
    return status == SEC_I_RENEGOTIATE ? RunHandshake(true) : 0;
}

int TlsChannel::Receive(char *buffer, std::size_t size, std::size_t &got)
{
    got = 0;
    if (mPlainAt < mPlain.size()) {
        got = std::min(size, mPlain.size() - mPlainAt);
        std::memcpy(buffer, mPlain.data() + mPlainAt, got);
        mPlainAt += got;
        return 0;
    }
    // Whole records already held are decrypted before anything more is received.
    while (!mEnded && got < size && mPlainAt >= mPlain.size()) {
        const int decrypted = mInLength > 0 ? DecryptOne(buffer, size, got) : 1;
        if (decrypted != 0 && decrypted != 1) {
            return decrypted;
        }
        if (decrypted == 1) {
            if (got > 0) {
                break;
            }
            const int more = ReceiveMore();
            if (more == kPeerClosed) {
                // A peer that closes without close_notify ends the stream; the HTTP layer judges its length.
                mEnded = true;
                return 0;
            }
            if (more != 0) {
                return more;
            }
        }
    }
    return 0;
}
