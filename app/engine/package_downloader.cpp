#include "app/engine/package_downloader.h"

#include <ws2tcpip.h>
#include <objbase.h>

#include <algorithm>
#include <cctype>

#include "app/core/analytics_log.h"
#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/core/vk_file.h"

namespace
{

volatile LONG instance_count = 0;
bool winsock_started = false;

bool is_redirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The size of the file at path; 0 when it is missing or cannot be opened.
std::int64_t local_file_size(const char *path)
{
    if (!vkFileExists(path)) {
        return 0;
    }
    VkFile file(path, kVkFile_Read);
    if (file.Open(nullptr) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(file.GetSize());
}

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

// Connects without blocking and waits in slices; 0 connected, else the WinSock error or -1 on time out.
int connect_bounded(SOCKET socket, const sockaddr *address, int length, DWORD timeout, int (*stop)(void *),
                    void *context, int &stopResult)
{
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    if (connect(socket, address, length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        return WSAGetLastError();
    }
    const ULONGLONG end = GetTickCount64() + timeout;
    for (;;) {
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval slice = {0, static_cast<long>(kVxTolvaDownloader_WaitSlice) * 1000};
        const int ready = select(0, nullptr, &writable, &failed, &slice);
        if (ready == SOCKET_ERROR) {
            return WSAGetLastError();
        }
        if (FD_ISSET(socket, &failed)) {
            int error = 0;
            int size = sizeof(error);
            getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size);
            return error != 0 ? error : -1;
        }
        if (FD_ISSET(socket, &writable)) {
            nonBlocking = 0;
            ioctlsocket(socket, FIONBIO, &nonBlocking);
            return 0;
        }
        stopResult = stop(context);
        if (stopResult != 0 || GetTickCount64() >= end) {
            return -1;
        }
    }
}

} // namespace

VxTolvaDownloader::VxTolvaDownloader(HWND clientWindow, bool quiet)
    : VkWorker("VxTolvaDownloader", kVxTolvaMessage_DownloaderRequest, kVxTolvaDownloader_Quit),
      mClient(clientWindow), mQuiet(quiet)
{
    if (InterlockedIncrement(&instance_count) == 1) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY);
        WSADATA data;
        const int error = WSAStartup(MAKEWORD(2, 2), &data);
        winsock_started = error == 0;
        if (error != 0) {
            LogMessage("VxTolvaDownloader[%p]: Failed to startup WinSock. Error Code: %d\n", static_cast<void *>(this),
                       error);
        }
    }
    mBuffer = static_cast<char *>(vkAllocateZeroed(kVxTolvaDownloader_BufferSize));
    Start();
}

VxTolvaDownloader::~VxTolvaDownloader()
{
    RequestQuit(true);
    Wait();
    ReleaseRequest(mCurrent);
    mCurrent = nullptr;
    vkFree(mBuffer);
    if (InterlockedDecrement(&instance_count) == 0 && winsock_started) {
        WSACleanup();
        winsock_started = false;
    }
}

bool VxTolvaDownloader::DownloadPackage(const char *packageName, const char *url, const char *localPath,
                                        void *context)
{
    if (packageName == nullptr || url == nullptr || localPath == nullptr || GetWindow() == nullptr ||
        mBuffer == nullptr) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: bad arguments\n", static_cast<void *>(this));
        return false;
    }
    if (mBusy != 0) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: we are busy do'n sumtin else!\n", static_cast<void *>(this));
        return false;
    }
    InterlockedCompareExchange(&mCancel, 0, 1);
    DownloadRequest *request = static_cast<DownloadRequest *>(vkAllocateZeroed(sizeof(DownloadRequest)));
    if (request == nullptr) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: weird one: memory allocation failure\n",
                   static_cast<void *>(this));
        return false;
    }
    InterlockedIncrement(&mBusy);
    InterlockedCompareExchange(&mPause, 0, 1);
    request->refCount = 1;
    request->downloader = this;
    request->packageName = vkDuplicateString(packageName);
    request->url = vkDuplicateString(url);
    request->localPath = vkDuplicateString(localPath);
    request->context = context;
    if (request->packageName == nullptr || request->url == nullptr || request->localPath == nullptr ||
        !PostRequest(kVxTolvaDownloader_Download, reinterpret_cast<LPARAM>(request))) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: the request could not be queued\n",
                   static_cast<void *>(this));
        ReleaseRequest(request);
        InterlockedDecrement(&mBusy);
        return false;
    }
    return true;
}

bool VxTolvaDownloader::PauseResume(bool pause)
{
    DownloadRequest *current = mCurrent;
    if (GetWindow() == nullptr || current == nullptr) {
        return false;
    }
    if (!pause) {
        InterlockedCompareExchange(&mPause, 0, 1);
        // A pause not yet taken by the running transfer is simply withdrawn.
        if (mBusy != 0) {
            return true;
        }
        InterlockedIncrement(&mBusy);
        if (!PostRequest(kVxTolvaDownloader_Download, reinterpret_cast<LPARAM>(current))) {
            InterlockedDecrement(&mBusy);
            return false;
        }
        return true;
    }
    if (mPause != 0) {
        DebugPrint("VxTolvaDownloader::PauseResume[%p]: already paused\n", static_cast<void *>(this));
        return false;
    }
    if (mBusy == 0) {
        DebugPrint("VxTolvaDownloader::PauseResume[%p]: pausing a download that isn't busy\n",
                   static_cast<void *>(this));
        return false;
    }
    InterlockedIncrement(&mPause);
    return true;
}

bool VxTolvaDownloader::Cancel()
{
    if (GetWindow() == nullptr) {
        return false;
    }
    DownloadRequest *current = mCurrent;
    if (current == nullptr) {
        DebugPrint("VxTolvaDownloader::Cancel[%p]: no download info. Nothing to cancel.\n", static_cast<void *>(this));
        return false;
    }
    if (mBusy == 0 && InterlockedCompareExchange(&mPause, 0, 1) == 1) {
        current->result = kVxTolvaDownload_Cancelled;
        PostReply(kVxTolvaDownloader_Finished);
        return true;
    }
    InterlockedCompareExchange(&mCancel, 1, 0);
    return true;
}

void *VxTolvaDownloader::GetRequestContext() const
{
    DownloadRequest *current = mCurrent;
    return current != nullptr ? current->context : nullptr;
}

void VxTolvaDownloader::RequestQuit(bool flag)
{
    if (flag) {
        PostQuit();
    }
}

void VxTolvaDownloader::ReleaseRequest(DownloadRequest *request)
{
    if (request == nullptr || InterlockedDecrement(&request->refCount) != 0) {
        return;
    }
    vkFree(request->packageName);
    vkFree(request->url);
    vkFree(request->localPath);
    vkFree(request);
}

bool VxTolvaDownloader::StartsWithHTTP(const char *text)
{
    if (text == nullptr) {
        return false;
    }
    const char *http = "http";
    for (int i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != http[i]) {
            return false;
        }
    }
    return true;
}

void VxTolvaDownloader::HandleRequest(WPARAM code, LPARAM record)
{
    if (code == kVxTolvaDownloader_Download) {
        DownloadPackageInternal(reinterpret_cast<DownloadRequest *>(record));
    }
}

const char *VxTolvaDownloader::PackageName() const
{
    return mCurrent != nullptr && mCurrent->packageName != nullptr ? mCurrent->packageName : "unknown";
}

void VxTolvaDownloader::PostReply(WPARAM code)
{
    if (mClient == nullptr || mCurrent == nullptr) {
        return;
    }
    InterlockedIncrement(&mCurrent->refCount);
    if (!vkPostWindowMessage(mClient, kVxTolvaMessage_DownloaderReply, code, reinterpret_cast<LPARAM>(mCurrent))) {
        ReleaseRequest(mCurrent);
    }
}

void VxTolvaDownloader::PostProgress(std::int64_t done, std::int64_t total, bool force)
{
    if (mClient == nullptr) {
        return;
    }
    const ULONGLONG now = GetTickCount64();
    if (!force && now - mLastProgress < kVxTolvaDownloader_ProgressPeriod) {
        return;
    }
    mLastProgress = now;
    mCurrent->progress = total > 0 ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total))
                                   : (total == 0 ? 1.0f : -1.0f);
    PostReply(kVxTolvaDownloader_Progress);
}

void VxTolvaDownloader::MeasureLocalFile()
{
    mResumeOffset = mQuiet ? 0 : local_file_size(mCurrent->localPath);
}

void VxTolvaDownloader::DownloadPackageInternal(DownloadRequest *request)
{
    if (request == nullptr) {
        DebugPrint("VxTolvaDownloader::DownloadPackageInternal: No package data!\n");
        InterlockedCompareExchange(&mBusy, 0, 1);
        return;
    }
    if (request != mCurrent) {
        ReleaseRequest(mCurrent);
        mCurrent = request;
    }
    request->result = 0;
    request->httpStatus = 0;
    request->progress = 0;
    MeasureLocalFile();
    PostReply(mResumeOffset != 0 ? kVxTolvaDownloader_Resumed : kVxTolvaDownloader_Started);
    const int result = SendHTTPRequest(request->url);
    if (!mQuiet && result != kVxTolvaDownload_Done && result != kVxTolvaDownload_Cancelled &&
        result != kVxTolvaDownload_Paused) {
        LogMessage("VxTolvaDownloader::DownloadPackageInternal:SendHTTPRequest[%p]: %s returned an error: %d\n",
                   static_cast<void *>(this), PackageName(), result);
    }
    InterlockedDecrement(&mBusy);
    if (result == kVxTolvaDownload_Paused) {
        PostReply(kVxTolvaDownloader_Paused);
    } else {
        request->result = result;
        PostReply(kVxTolvaDownloader_Finished);
    }
}

int VxTolvaDownloader::SendHTTPRequest(const char *url)
{
    std::string current = url;
    int redirects = 0;
    int result = kVxTolvaDownload_Done;
    mRetries = 0;
    for (;;) {
        HttpUrl parts;
        if (!ParseHttpUrl(current, parts)) {
            LogMessage("VxTolvaDownloader::SendHTTPRequest: cannot use the URL %s\n", current.c_str());
            result = kVxTolvaDownload_BadRequest;
            break;
        }
        std::string location;
        result = Attempt(parts, location);
        if (result == kRedirect) {
            if (++redirects > kVxTolvaDownloader_MaxRedirects) {
                LogMessage("VxTolvaDownloader::SendHTTPRequest: too many redirects for %s\n", url);
                result = kVxTolvaDownload_UnhandledStatus;
                break;
            }
            current = JoinHttpLocation(parts, location);
            LogMessage("VxTolvaDownloader::SendHTTPRequest: Got a redirect location %s\n", current.c_str());
            continue;
        }
        if (result != kVxTolvaDownload_Broken) {
            break;
        }
        if (mRetries >= kVxTolvaDownloader_MaxRetries) {
            LogMessage("VxTolvaDownloader::SendHTTPRequest: Maximum number of retries reached for %s\n", current.c_str());
            break;
        }
        ++mRetries;
        const int stop = Pause(kVxTolvaDownloader_RetryDelay);
        if (stop != 0) {
            result = stop;
            break;
        }
    }
    mRetries = 0;
    return result;
}

int VxTolvaDownloader::Attempt(const HttpUrl &url, std::string &location)
{
    // The offset is taken anew before every attempt: a broken attempt may have added to the file.
    MeasureLocalFile();
    const std::string request = BuildHttpRequest(url, mResumeOffset);
    int result = 0;
    const SOCKET socket = ConnectToServer(url.host, url.port, result);
    if (socket == INVALID_SOCKET) {
        return result;
    }
    if (send(socket, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
        LogMessage("VxTolvaDownloader::SendHTTPRequest: error writing HTTP request: %s\n", request.c_str());
        closesocket(socket);
        return kVxTolvaDownload_BadRequest;
    }
    std::string header;
    std::size_t bodyBytes = 0;
    const int status = ReadHTTPReply(socket, header, bodyBytes);
    if (status < 0) {
        closesocket(socket);
        return -status;
    }
    if (is_redirect(status)) {
        result = kRedirect;
        if (!FindHttpHeaderValue(header, "Location", location) || location.empty()) {
            LogMessage("VxTolvaDownloader::SendHTTPRequest: received an HTTP redirect without a Location field\n");
            result = kVxTolvaDownload_NoLocation;
        }
    } else if (status == 200 || status == 206) {
        result = ReadHTTPReplyData(socket, status, header, bodyBytes);
    } else if (status == 416 && mResumeOffset > 0) {
        std::int64_t start = 0;
        std::int64_t total = -1;
        if (ParseHttpContentRange(header, start, total) && total == mResumeOffset) {
            if (!mQuiet) {
                LogMessage("VxTolvaDownloader::SendHTTPRequest[%p]: %s got HTTP response code: %d - marking as "
                           "download complete.\n",
                           static_cast<void *>(this), PackageName(), status);
            }
            result = kVxTolvaDownload_Done;
        } else {
            // The local file is not the server's file: start over.
            LogMessage("VxTolvaDownloader::SendHTTPRequest[%p]: %s got HTTP response code: %d for a file of %lld "
                       "bytes - starting over\n",
                       static_cast<void *>(this), PackageName(), status, static_cast<long long>(mResumeOffset));
            result = TruncateLocalFile() ? kVxTolvaDownload_Broken : kVxTolvaDownload_FileError;
        }
    } else {
        mCurrent->httpStatus = status;
        if (!mQuiet) {
            LogMessage("VxTolvaDownloader::SendHTTPRequest[%p]: %s unhandled HTTP response code: %d\n",
                       static_cast<void *>(this), PackageName(), status);
        }
        result = kVxTolvaDownload_UnhandledStatus;
    }
    closesocket(socket);
    return result;
}

SOCKET VxTolvaDownloader::ConnectToServer(const std::string &host, int port, int &result)
{
    result = kVxTolvaDownload_NoConnection;
    wchar_t *wideHost = vkUTF8ToUTF16(host.c_str());
    const std::wstring service = std::to_wstring(port);
    ADDRINFOW hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW *addresses = nullptr;
    const int error = wideHost != nullptr ? GetAddrInfoW(wideHost, service.c_str(), &hints, &addresses) : -1;
    vkFree(wideHost);
    if (error != 0) {
        LogMessage("VxTolvaDownloader::ConnectToServer: invalid address or port for client connection: %s:%d, error: "
                   "%d\n",
                   host.c_str(), port, error);
        return INVALID_SOCKET;
    }
    SOCKET connected = INVALID_SOCKET;
    for (ADDRINFOW *address = addresses; address != nullptr && connected == INVALID_SOCKET; address = address->ai_next) {
        const SOCKET candidate = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (candidate == INVALID_SOCKET) {
            LogMessage("VxTolvaDownloader::ConnectToServer: could not create socket: %d\n", WSAGetLastError());
            continue;
        }
        const std::string text = address_text(address->ai_addr, static_cast<int>(address->ai_addrlen));
        if (!mQuiet) {
            LogAnalyticsEvent("DownloadAddress", "\"PackageName\":\"%s\", \"Address\":\"%s\"", PackageName(),
                              text.c_str());
        }
        int stopResult = 0;
        const int failure =
            connect_bounded(candidate, address->ai_addr, static_cast<int>(address->ai_addrlen),
                            kVxTolvaDownloader_ConnectTimeout,
                            [](void *self) { return static_cast<VxTolvaDownloader *>(self)->StopRequested(); }, this,
                            stopResult);
        if (failure == 0) {
            connected = candidate;
            break;
        }
        LogMessage("VxTolvaDownloader::ConnectToServer: could not connect client socket to %s, error: %d\n",
                   text.c_str(), failure);
        closesocket(candidate);
        if (stopResult != 0) {
            result = stopResult;
            break;
        }
    }
    FreeAddrInfoW(addresses);
    if (connected == INVALID_SOCKET && result == kVxTolvaDownload_NoConnection) {
        LogMessage("VxTolvaDownloader::SendHTTPRequest: could not create socket: %d\n", WSAGetLastError());
    }
    return connected;
}

int VxTolvaDownloader::StopRequested()
{
    if (InterlockedCompareExchange(&mCancel, 0, 1) == 1) {
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: cancelling: %s\n", static_cast<void *>(this),
                   mCurrent->localPath);
        return kVxTolvaDownload_Cancelled;
    }
    if (mPause != 0) {
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: pausing: %s\n", static_cast<void *>(this),
                   mCurrent->localPath);
        return kVxTolvaDownload_Paused;
    }
    return 0;
}

int VxTolvaDownloader::Pause(DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        const int stop = StopRequested();
        if (stop != 0) {
            return stop;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            return 0;
        }
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(end - now, kVxTolvaDownloader_WaitSlice)));
    }
}

int VxTolvaDownloader::WaitReadable(SOCKET socket)
{
    const ULONGLONG end = GetTickCount64() + kVxTolvaDownloader_ReceiveTimeout;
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
                       static_cast<unsigned long>(kVxTolvaDownloader_ReceiveTimeout));
            return kVxTolvaDownload_Broken;
        }
    }
}

int VxTolvaDownloader::ReadHTTPReply(SOCKET socket, std::string &header, std::size_t &bodyBytes)
{
    std::size_t have = 0;
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        if (have >= kHttpMessage_MaxHeader) {
            LogMessage("VxTolvaDownloader::ReadHTTPReply: the reply header is longer than %u bytes\n",
                       static_cast<unsigned>(kHttpMessage_MaxHeader));
            return 0;
        }
        const int wait = WaitReadable(socket);
        if (wait != 0) {
            return wait == kVxTolvaDownload_Broken ? 0 : -wait;
        }
        const int got = recv(socket, mBuffer + have, static_cast<int>(kHttpMessage_MaxHeader + 4096 - have), 0);
        if (got <= 0) {
            LogMessage(have < 4 ? "VxTolvaDownloader::ReadHTTPReply: there's not much data here, can't read header\n"
                                : "VxTolvaDownloader::ReadHTTPReply: ran out of data reading the header\n");
            return 0;
        }
        // Only the new bytes and the three before them can complete the blank line.
        const std::size_t from = have > 3 ? have - 3 : 0;
        have += static_cast<std::size_t>(got);
        const std::size_t found = FindHttpHeaderEnd(mBuffer + from, have - from);
        if (found != std::string::npos) {
            end = from + found;
        }
    }
    if (end > kHttpMessage_MaxHeader) {
        LogMessage("VxTolvaDownloader::ReadHTTPReply: the reply header is longer than %u bytes\n",
                   static_cast<unsigned>(kHttpMessage_MaxHeader));
        return 0;
    }
    header.assign(mBuffer, end);
    bodyBytes = have - end;
    memmove(mBuffer, mBuffer + end, bodyBytes);
    if (!mQuiet) {
        LogAnalyticsEvent("DownloadHeaders", "\"PackageName\":\"%s\", \"Headers\":\"%s\"", PackageName(),
                          EscapeHttpHeaderText(header).c_str());
    }
    const int status = ParseHttpStatus(header);
    if (status == 0) {
        LogMessage("VxTolvaDownloader::ReadHTTPReply: failed to read result code\n");
    }
    return status;
}

bool VxTolvaDownloader::TruncateLocalFile()
{
    VkFile file(mCurrent->localPath, kVkFile_Write);
    return file.Open(nullptr) == 0;
}

int VxTolvaDownloader::ReadHTTPReplyData(SOCKET socket, int status, const std::string &header, std::size_t bodyBytes)
{
    const std::int64_t length = ParseHttpContentLength(header);
    if (length == -2 || IsHttpChunked(header)) {
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, unsupported reply body\n", static_cast<void *>(this),
                   PackageName());
        mCurrent->httpStatus = status;
        return kVxTolvaDownload_UnhandledStatus;
    }
    bool append = false;
    if (status == 206) {
        std::int64_t start = -1;
        std::int64_t total = -1;
        if (mResumeOffset == 0 || !ParseHttpContentRange(header, start, total) || start != mResumeOffset) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, the range does not continue the file of %lld "
                       "bytes - starting over\n",
                       static_cast<void *>(this), PackageName(), static_cast<long long>(mResumeOffset));
            return TruncateLocalFile() ? kVxTolvaDownload_Broken : kVxTolvaDownload_FileError;
        }
        append = true;
    } else {
        // A whole file (also the answer to a range request) replaces what is there.
        mResumeOffset = 0;
    }
    VkFile file(mCurrent->localPath, append ? kVkFile_Append : kVkFile_Write);
    if (file.Open(nullptr) != 0) {
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: cannot create file to %s to: %s\n",
                   static_cast<void *>(this), append ? "append" : "write", mCurrent->localPath);
        return kVxTolvaDownload_FileError;
    }
    mCurrent->replyLength = length;
    const std::int64_t total = length >= 0 ? mResumeOffset + length : -1;
    std::int64_t received = 0;
    std::size_t piece = bodyBytes;
    mLastProgress = 0;
    for (;;) {
        if (length >= 0 && static_cast<std::int64_t>(piece) > length - received) {
            piece = static_cast<std::size_t>(length - received);
        }
        if (piece > 0) {
            if (file.Write(mBuffer, piece) != piece) {
                LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, error writing to disk file (was "
                           "kVxTolvaError_HTTPContentError -37) will retry: %s\n",
                           static_cast<void *>(this), PackageName(), mCurrent->localPath);
                return kVxTolvaDownload_Broken;
            }
            received += static_cast<std::int64_t>(piece);
            PostProgress(mResumeOffset + received, total, false);
        }
        if (length >= 0 && received >= length) {
            break;
        }
        // The file holds only whole pieces here: a paused file resumes from its size.
        const int stop = StopRequested();
        if (stop != 0) {
            PostProgress(mResumeOffset + received, total, true);
            return stop;
        }
        const int wait = WaitReadable(socket);
        if (wait != 0) {
            return wait;
        }
        const int got = recv(socket, mBuffer, static_cast<int>(kVxTolvaDownloader_BufferSize), 0);
        if (got < 0) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, error while reading HTTP file (was "
                       "kVxTolvaError_HTTPContentError -37) will retry\n",
                       static_cast<void *>(this), PackageName());
            return kVxTolvaDownload_Broken;
        }
        if (got == 0 && length < 0) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, closing file with unknown length\n",
                       static_cast<void *>(this), PackageName());
            break;
        }
        if (got == 0) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, server closed the connection before delivering "
                       "all bytes. Will retry: %d\n",
                       static_cast<void *>(this), PackageName(), mRetries);
            return kVxTolvaDownload_Broken;
        }
        piece = static_cast<std::size_t>(got);
    }
    PostProgress(mResumeOffset + received, total, true);
    if (!mQuiet) {
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: finished: %s, bytesDown: %lld, contentLength: %lld, "
                   "partial: %lld...\n",
                   static_cast<void *>(this), mCurrent->localPath, static_cast<long long>(received),
                   static_cast<long long>(length), static_cast<long long>(mResumeOffset));
    }
    return kVxTolvaDownload_Done;
}
