/*
 * Runs one download at a time on a worker thread while the client starts, pauses, resumes and
 * cancels it from outside. A request is queued as a counted record, picked up by HandleRequest,
 * and driven through a loop that connects, exchanges one request and reply, and then follows a
 * redirect, retries or stops. Both sides share the current request and interlocked flags: the busy
 * flag guards replacement of the request, while the cancel and pause flags are polled by the
 * transfer. Replies posted to the client window carry their own reference, so whoever receives one
 * must release it.
 */
#include "app/engine/package_downloader.h"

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
#include "app/engine/download_limits.h"
#include "app/engine/source_credentials.h"
#include "app/engine/tls_channel.h"
#include "package_library/foundation/uri_filename_messages.h"

namespace
{

// Counts live downloaders across threads: the step from 0 to 1 starts WinSock and the step back to
// 0 ends it.
volatile LONG instance_count = 0;
// Set when WSAStartup succeeded, so that the last destructor calls WSACleanup just for a startup
// that took effect.
bool winsock_started = false;

// Covers the statuses that Exchange answers by reading a Location. Others in the 3xx range, such
// as 304, end up as an unhandled status.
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
    // An empty file gives 0 like a missing one, so both lead to a download from the beginning.
    return static_cast<std::int64_t>(file.GetSize());
}

} // namespace

// The client window is where replies go; with a null window the downloads still run but post
// nothing. Quiet mode suppresses several log lines and the address event, and makes downloads
// start from offset 0.
VxTolvaDownloader::VxTolvaDownloader(HWND clientWindow, bool quiet)
    : VkWorker("VxTolvaDownloader", kVxTolvaMessage_DownloaderRequest, kVxTolvaDownloader_Quit,
               kVxTolvaDownloader_Quit),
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
    // The buffer must exist before the thread starts, since the transfer uses it. If the
    // allocation fails the object still lives, but DownloadPackage refuses work.
    mBuffer = static_cast<char *>(vkAllocateZeroed(kVxTolvaDownloader_BufferSize));
    Start();
}

// The order matters: the thread is told to quit and waited for first, because it uses both the
// current request and the buffer. Replies already posted keep their request alive through their
// own references.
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

// Runs on the caller's side and returns once the work is queued. True means that a reply will
// follow from the thread, not that the file has arrived.
bool VxTolvaDownloader::DownloadPackage(const char *packageName, const char *url, const char *localPath, void *context)
{
    if (packageName == nullptr || url == nullptr || localPath == nullptr || GetWindow() == nullptr ||
        mBuffer == nullptr) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: bad arguments\n", static_cast<void *>(this));
        return false;
    }
    // Busy covers the time from queuing to the end of the transfer, so the current request cannot
    // be replaced while the thread uses it.
    if (mBusy != 0) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: we are busy do'n sumtin else!\n",
                   static_cast<void *>(this));
        return false;
    }
    // Clears a cancel left over from a time when nothing was running; otherwise the new download
    // would stop at its first check. It comes after the busy test so that a cancel meant for a
    // running transfer is not lost.
    InterlockedCompareExchange(&mCancel, 0, 1);
    DownloadRequest *request = static_cast<DownloadRequest *>(vkAllocateZeroed(sizeof(DownloadRequest)));
    if (request == nullptr) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: weird one: memory allocation failure\n",
                   static_cast<void *>(this));
        return false;
    }
    // Raised before the request is posted, because the thread may finish and lower it before
    // PostRequest even returns.
    InterlockedIncrement(&mBusy);
    InterlockedCompareExchange(&mPause, 0, 1);
    request->refCount = 1;
    request->downloader = this;
    request->packageName = vkDuplicateString(packageName);
    request->url = vkDuplicateString(url);
    request->localPath = vkDuplicateString(localPath);
    request->context = context;
    // The record was zeroed, so a copy that failed is null here. ReleaseRequest then frees the
    // record, and the previous request stays current.
    if (request->packageName == nullptr || request->url == nullptr || request->localPath == nullptr) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: the request could not be queued\n",
                   static_cast<void *>(this));
        ReleaseRequest(request);
        InterlockedDecrement(&mBusy);
        return false;
    }
    // The request is current from here on, before the thread runs: the next scheduling pass sees that this
    // downloader holds the package and gives it to no other one. The thread does not touch the current
    // request while the downloader is idle, so the swap is safe.
    InterlockedExchange(&mStoppedPaused, 0);
    DownloadRequest *previous = static_cast<DownloadRequest *>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile *>(&mCurrent), request));
    // Drops the reference that the downloader held on the old request. The record lives on while a
    // reply for it is still with the client.
    ReleaseRequest(previous);
    // The posted message gets a reference of its own: the count goes from 1 to 2 here and back to
    // 1 when DownloadPackageInternal takes the message.
    InterlockedIncrement(&request->refCount);
    if (!PostRequest(kVxTolvaDownloader_Download, reinterpret_cast<LPARAM>(request))) {
        DebugPrint("VxTolvaDownloader::DownloadPackage[%p]: the request could not be queued\n",
                   static_cast<void *>(this));
        // Gives back just the message's reference. The request remains current but idle, so
        // HoldsDownload answers false for it.
        ReleaseRequest(request);
        InterlockedDecrement(&mBusy);
        return false;
    }
    return true;
}

// Pausing raises a flag that the transfer polls. Resuming lowers it and, if the transfer has
// already stopped, queues the same request again, which continues from the size of the local file.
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
        // Only a paused request goes on: a finished one is not fetched again.
        if (InterlockedCompareExchange(&mStoppedPaused, 0, 1) != 1) {
            DebugPrint("VxTolvaDownloader::PauseResume[%p]: nothing paused to resume\n", static_cast<void *>(this));
            return false;
        }
        InterlockedIncrement(&mBusy);
        InterlockedIncrement(&current->refCount);
        if (!PostRequest(kVxTolvaDownloader_Download, reinterpret_cast<LPARAM>(current))) {
            ReleaseRequest(current);
            InterlockedDecrement(&mBusy);
            // Puts the paused mark back after a failed post, so that a later resume can try again.
            InterlockedExchange(&mStoppedPaused, 1);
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

// Handles two cases: a download stopped by a pause has no transfer left to notice a flag, so it is
// finished from here; otherwise the flag is set and the thread reports the end itself.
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
    // The pause flag stays set after a transfer has stopped for it, so idle together with a set
    // flag marks a stopped download. Clearing it in the same step keeps a second cancel from
    // posting another reply.
    if (mBusy == 0 && InterlockedCompareExchange(&mPause, 0, 1) == 1) {
        InterlockedExchange(&mStoppedPaused, 0);
        current->result = kVxTolvaDownload_Cancelled;
        PostReply(kVxTolvaDownloader_Finished);
        return true;
    }
    // True means that the stop was asked for. The flag stays set until StopRequested takes it, and
    // a new DownloadPackage clears it.
    InterlockedCompareExchange(&mCancel, 1, 0);
    return true;
}

void *VxTolvaDownloader::GetRequestContext() const
{
    DownloadRequest *current = mCurrent;
    return current != nullptr ? current->context : nullptr;
}

bool VxTolvaDownloader::HoldsDownload(void *context) const
{
    // Read once into a local, so that the null test and the context come from the same request
    // even if another thread swaps it.
    DownloadRequest *current = mCurrent;
    return current != nullptr && current->context == context && (mBusy != 0 || mStoppedPaused != 0);
}

void VxTolvaDownloader::RequestQuit(bool flag)
{
    if (flag) {
        PostQuit();
    }
}

void VxTolvaDownloader::ReleaseRequest(DownloadRequest *request)
{
    // The decrement returns the new count, so exactly one caller sees 0 and frees the record,
    // whichever thread it is on.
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

// Sends the current request to the client with an extra reference. A post that fails has no
// receiver to drop it, so it is taken back at once.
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
    // Skips a report that comes too soon after the last one; force lets a report through
    // regardless of the time.
    if (!force && now - mLastProgress < kVxTolvaDownloader_ProgressPeriod) {
        return;
    }
    mLastProgress = now;
    // With 50 of 200 bytes done this gives 0.25. An empty file (total 0) counts as complete with
    // 1, and a negative total, meaning an unknown length, gives -1.
    mCurrent->progress = total > 0 ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total))
                                   : (total == 0 ? 1.0f : -1.0f);
    PostReply(kVxTolvaDownloader_Progress);
}

void VxTolvaDownloader::MeasureLocalFile()
{
    mResumeOffset = mQuiet ? 0 : local_file_size(mCurrent->localPath);
}

// Runs one queued request from start to final reply on the worker thread. It must leave the busy
// flag at 0 on each way out, or the downloader would refuse further work.
void VxTolvaDownloader::DownloadPackageInternal(DownloadRequest *request)
{
    if (request == nullptr) {
        DebugPrint("VxTolvaDownloader::DownloadPackageInternal: No package data!\n");
        InterlockedCompareExchange(&mBusy, 0, 1);
        return;
    }
    // Every posted request carries a reference of its own; the current one is held apart.
    if (request != mCurrent) {
        ReleaseRequest(request);
        InterlockedCompareExchange(&mBusy, 0, 1);
        return;
    }
    // The message's reference can go now, because the one held through mCurrent keeps the request
    // alive while busy blocks a replacement.
    ReleaseRequest(request);
    // A resumed request is the same record as before, so what the earlier run left in it is
    // cleared.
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
    // The reply is made before the downloader becomes idle: from then on the client may give it a new
    // request, which replaces the current one.
    WPARAM code = kVxTolvaDownloader_Paused;
    if (result != kVxTolvaDownload_Paused) {
        request->result = result;
        code = kVxTolvaDownloader_Finished;
    }
    // Taken before busy falls: after that the client may install a new request and drop this one,
    // and the reply below still needs the record. For the same reason it posts the local pointer
    // and does not go through PostReply, which reads mCurrent.
    InterlockedIncrement(&request->refCount);
    // Set before busy is lowered, so that HoldsDownload does not see a paused download as neither
    // running nor paused in between.
    InterlockedExchange(&mStoppedPaused, result == kVxTolvaDownload_Paused ? 1 : 0);
    InterlockedDecrement(&mBusy);
    if (mClient == nullptr ||
        !vkPostWindowMessage(mClient, kVxTolvaMessage_DownloaderReply, code, reinterpret_cast<LPARAM>(request))) {
        ReleaseRequest(request);
    }
}

// Repeats single connections until one gives a final result. Redirects change the address and go
// on at once; broken transfers keep the address reached so far, wait, and try again. The result is
// a code from the header, since kRedirect is used up inside the loop.
int VxTolvaDownloader::SendHTTPRequest(const char *url)
{
    const VxDownloadLimits &limits = vkDownloadLimits();
    // The address is logged without a password; the credentials, from the address itself or from its
    // sources entry, go to its server alone, redirects to the same server included.
    const std::string shown = zodu_filename::text_without_password(url);
    std::string current = shown;
    HttpUrl origin;
    const std::string credentialed = vkWithSourcePassword(url);
    // An address that merely contains an @ is not enough: it must parse and yield a password.
    const bool withCredentials =
        credentialed.find('@') != std::string::npos && ParseHttpUrl(credentialed, origin) && !origin.password.empty();
    int redirects = 0;
    int result = kVxTolvaDownload_Done;
    mRetries = 0;
    ULONGLONG retriesSince = 0; // the start of the retry period, 0 before the first broken attempt
    for (;;) {
        HttpUrl parts;
        if (!ParseHttpUrl(current, parts)) {
            LogMessage("VxTolvaDownloader::SendHTTPRequest: cannot use the URL %s\n", current.c_str());
            result = kVxTolvaDownload_BadRequest;
            break;
        }
        // A redirect that names a different user on the same server does not receive the password:
        // with origin user "a", a target for user "b" is left as it is.
        if (withCredentials && IsSameHttpServer(parts, origin) && (parts.user.empty() || parts.user == origin.user)) {
            parts.user = origin.user;
            parts.password = origin.password;
        }
        std::string location;
        // Measured before the attempt, so that the growth of the file afterwards shows how much a
        // broken transfer achieved.
        const std::int64_t before = local_file_size(mCurrent->localPath);
        result = Attempt(parts, location);
        if (result == kRedirect) {
            // With a limit of 10, the tenth redirect is still followed and the eleventh ends the
            // download. The count runs over the whole request and is not reset by retries.
            if (++redirects > kVxTolvaDownloader_MaxRedirects) {
                LogMessage("VxTolvaDownloader::SendHTTPRequest: too many redirects for %s\n", shown.c_str());
                // The reply not handled is the last redirect: its status is the one the user is shown.
                mCurrent->httpStatus = mRedirectStatus;
                result = kVxTolvaDownload_UnhandledStatus;
                break;
            }
            // A Location may be relative, so it is joined with the address that was just asked.
            current = JoinHttpLocation(parts, location);
            LogMessage("VxTolvaDownloader::SendHTTPRequest: Got a redirect location %s\n", current.c_str());
            continue;
        }
        if (result != kVxTolvaDownload_Broken) {
            break;
        }
        // The first attempt is not a retry: with a limit of 32, the 33rd broken attempt ends the
        // loop and the broken result is returned.
        if (mRetries >= kVxTolvaDownloader_MaxRetries) {
            LogMessage("VxTolvaDownloader::SendHTTPRequest: Maximum number of retries reached for %s\n",
                       current.c_str());
            break;
        }
        // A transfer that keeps breaking without getting on is given up after the retry period.
        const ULONGLONG now = GetTickCount64();
        // The first broken attempt starts the clock, and one that added enough to the file
        // restarts it. A long download over a poor link can thus go on as long as it gains ground,
        // up to the retry count.
        if (retriesSince == 0 || local_file_size(mCurrent->localPath) - before >= limits.retryProgress) {
            retriesSince = now;
        } else if (now - retriesSince >= limits.retryPeriod) {
            LogMessage("VxTolvaDownloader::SendHTTPRequest: no retry after %lu ms of broken transfers for %s\n",
                       static_cast<unsigned long>(now - retriesSince), current.c_str());
            break;
        }
        ++mRetries;
        // A cancel or pause during the delay replaces the broken result, so the client sees 16 or
        // 40 and not 42.
        const int stop = Pause(limits.retryDelay);
        if (stop != 0) {
            result = stop;
            break;
        }
    }
    mRetries = 0;
    return result;
}

// Owns the socket of one connection: it connects, adds TLS if the address asks for it, runs the
// exchange and closes. A failed connect returns early with the code that ConnectToServer set.
int VxTolvaDownloader::Attempt(const HttpUrl &url, std::string &location)
{
    // The offset is taken anew before every attempt: a broken attempt may have added to the file.
    MeasureLocalFile();
    int result = 0;
    Link link;
    link.socket = ConnectToServer(url.host, url.port, result);
    if (link.socket == INVALID_SOCKET) {
        return result;
    }
    // ConnectToServer leaves its no-connection code in result even on success, so it must be
    // cleared before the tests below.
    result = 0;
    // The rate window begins after the connect, so slow name lookups and connects do not count as
    // a slow transfer.
    mWindowStart = GetTickCount64();
    mWindowBytes = 0;
    // The channel lives as long as the socket; the request goes out only over a verified one.
    auto read = [this, &link](char *buffer, std::size_t size, std::size_t &got) {
        return ReceiveRaw(link.socket, buffer, size, got);
    };
    auto write = [this, &link](const char *data, std::size_t size) { return SendRaw(link.socket, data, size); };
    TlsChannel tls(read, write);
    if (url.secure) {
        // A null tls means plain HTTP to SendAll and ReceiveSome. The pointer refers to a local
        // object, so the link must not outlive this call.
        link.tls = &tls;
        result = StartTls(link, url.host);
    }
    if (result == 0) {
        result = Exchange(link, url, location);
    }
    closesocket(link.socket);
    return result;
}

// Sends the request and turns the status of the reply into a result. A body is read for 200 and
// 206; the other statuses are decided from the header.
int VxTolvaDownloader::Exchange(Link &link, const HttpUrl &url, std::string &location)
{
    const std::string request = BuildHttpRequest(url, mResumeOffset);
    if (!SendAll(link, request)) {
        // The log shows the request rebuilt from a copy without the password, not the text that
        // was sent.
        HttpUrl shown = url;
        shown.password.clear();
        LogMessage("VxTolvaDownloader::SendHTTPRequest: error writing HTTP request: %s\n",
                   BuildHttpRequest(shown, mResumeOffset).c_str());
        return kVxTolvaDownload_BadRequest;
    }
    std::string header;
    std::size_t bodyBytes = 0;
    const int status = ReadHTTPReply(link, header, bodyBytes);
    if (status < 0) {
        // A negative status is a result code with its sign turned, which keeps it apart from HTTP
        // statuses: -42 becomes 42, a broken transfer.
        return -status;
    }
    int result = 0;
    if (is_redirect(status)) {
        result = kRedirect;
        // Kept aside because a followed redirect is no failure; SendHTTPRequest copies it to the
        // request when the limit is passed.
        mRedirectStatus = status;
        if (!FindHeaderValue(header, "Location", location) || location.empty()) {
            LogMessage("VxTolvaDownloader::SendHTTPRequest: received an HTTP redirect without a Location field\n");
            result = kVxTolvaDownload_NoLocation;
        }
    } else if (status == 200 || status == 206) {
        result = ReadHTTPReplyData(link, status, header, bodyBytes);
    } else if (status == 416 && mResumeOffset > 0) {
        std::int64_t start = 0;
        std::int64_t total = -1;
        // The server says that nothing lies beyond the offset. With a local file of 5000 bytes and
        // a stated total of 5000 the file is complete; with a total of 4000 it is emptied and
        // fetched again.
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
            // Broken sends this through the usual retry path, where the next attempt measures 0
            // bytes. A file that cannot be emptied ends the download, as a retry would meet the
            // same reply.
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
    return result;
}

// Cancel is tested first and so wins over a pause. It is consumed by this call, so a caller must
// pass the result on; the pause flag stays set for PauseResume and Cancel to find.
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
    // The stop test comes before the time test, so even a delay of 0 notices a cancel. A wait of
    // 600 ms sleeps about 250, 250 and 100 ms.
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
