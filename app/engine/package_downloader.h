// VxTolvaDownloader: the worker that fetches one file at a time over HTTP/1.1 into a local path, resuming
// partial files, following redirects, retrying broken transfers and reporting to one client window.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/core/vk_worker.h"
#include "app/engine/http_message.h"

constexpr UINT kVxTolvaMessage_DownloaderRequest = WM_APP + 6;
constexpr UINT kVxTolvaMessage_DownloaderReply = WM_APP + 7;

// Request codes (wParam of kVxTolvaMessage_DownloaderRequest).
constexpr WPARAM kVxTolvaDownloader_Download = 0; // lParam: DownloadRequest
constexpr WPARAM kVxTolvaDownloader_Quit = 1;
// Reply codes (wParam of kVxTolvaMessage_DownloaderReply; lParam: DownloadRequest, one reference).
constexpr WPARAM kVxTolvaDownloader_Started = 1;
constexpr WPARAM kVxTolvaDownloader_Progress = 2;
constexpr WPARAM kVxTolvaDownloader_Finished = 3;
constexpr WPARAM kVxTolvaDownloader_Paused = 4;
constexpr WPARAM kVxTolvaDownloader_Resumed = 5;

// Result codes of a request.
constexpr int kVxTolvaDownload_Done = 0;
constexpr int kVxTolvaDownload_Cancelled = 16;
constexpr int kVxTolvaDownload_BadRequest = 34;
constexpr int kVxTolvaDownload_UnhandledStatus = 35;
constexpr int kVxTolvaDownload_NoLocation = 36;
constexpr int kVxTolvaDownload_NoConnection = 38;
constexpr int kVxTolvaDownload_FileError = 39;
constexpr int kVxTolvaDownload_Paused = 40;
constexpr int kVxTolvaDownload_Broken = 42;

// The time limits of connects, transfers and retries are in download_limits.h.
constexpr int kVxTolvaDownloader_MaxRetries = 32;
constexpr int kVxTolvaDownloader_MaxRedirects = 10;
// Waits run in slices of this many milliseconds, checking cancel and pause between them.
constexpr DWORD kVxTolvaDownloader_WaitSlice = 250;
// Progress replies are posted at most this often (milliseconds), and once at the end.
constexpr ULONGLONG kVxTolvaDownloader_ProgressPeriod = 100;
// The transfer buffer: the reply header, then each piece of the body.
constexpr std::size_t kVxTolvaDownloader_BufferSize = 1024 * 1024;

class VxTolvaDownloader;
class TlsChannel;

// Shared between the client and the downloader thread; freed by the last ReleaseRequest.
struct DownloadRequest {
    volatile LONG refCount; // 1 at creation
    VxTolvaDownloader *downloader;
    char *packageName;
    char *url;
    char *localPath;
    void *context;
    int result;
    int httpStatus;           // the status of a reply that was not handled (result 35)
    float progress;           // 0 to 1, -1 when the length is unknown
    std::int64_t replyLength; // the whole file's size (a range reply's offset included), -1 when unknown
};

class VxTolvaDownloader : public VkWorker
{
  public:
    // Starts COM and WinSock with the first downloader of the process, then the worker thread.
    VxTolvaDownloader(HWND clientWindow, bool quiet);
    // Ends the thread, drops the current request; the last downloader cleans up WinSock.
    ~VxTolvaDownloader() override;

    // Queues a download (copies of the texts are made): false for a null argument, no window yet or busy.
    bool DownloadPackage(const char *packageName, const char *url, const char *localPath, void *context);
    // Pause (true) a running download or resume (false) the current one: whether it was done.
    bool PauseResume(bool pause);
    // Finishes a paused download at once with 16, or asks a running one to stop: false without a request.
    bool Cancel();
    bool IsBusy() const { return mBusy != 0; }
    // The current request's context, or null.
    void *GetRequestContext() const;
    // Whether the current request has the context and is still running or paused (not finished).
    bool HoldsDownload(void *context) const;
    // Posts the quit request when flag is set.
    void RequestQuit(bool flag);
    // Drops one reference of request (null ignored); the last frees it with its texts.
    static void ReleaseRequest(DownloadRequest *request);
    // Whether text begins with "http" in any case.
    static bool StartsWithHTTP(const char *text);

  protected:
    void HandleRequest(WPARAM code, LPARAM record) override;

  private:
    // The connection of one attempt: the socket and, for https, the TLS channel over it.
    struct Link {
        SOCKET socket = INVALID_SOCKET;
        TlsChannel *tls = nullptr;
    };

    void DownloadPackageInternal(DownloadRequest *request);
    int SendHTTPRequest(const char *url);
    // One connection: a result code, or kRedirect with location set.
    int Attempt(const HttpUrl &url, std::string &location);
    // The exchange over a connected link: a result code, or kRedirect with location set.
    int Exchange(Link &link, const HttpUrl &url, std::string &location);
    SOCKET ConnectToServer(const std::string &host, int port, int &result);
    // TLS over the link's socket, the certificate verified for host: 0, else 38 (or 16/40 when stopped).
    int StartTls(Link &link, const std::string &host);
    // Sends the whole text: false when it could not.
    bool SendAll(Link &link, const std::string &text);
    // Sends size bytes over the (non-blocking) socket, waiting in slices while it is full: false on failure.
    bool SendRaw(SOCKET socket, const char *data, std::size_t size);
    // Up to size bytes from the socket, got 0 when the peer closed: 0, else 16, 40 or 42.
    int ReceiveRaw(SOCKET socket, char *buffer, std::size_t size, std::size_t &got);
    // Up to size bytes into buffer, got 0 at the end of the stream: 0, else 16, 40 or 42.
    int ReceiveSome(Link &link, char *buffer, std::size_t size, std::size_t &got);
    // Reads the reply header into header; the body bytes read with it stay at the buffer's start.
    int ReadHTTPReply(Link &link, std::string &header, std::size_t &bodyBytes);
    int ReadHTTPReplyData(Link &link, int status, const std::string &header, std::size_t bodyBytes);
    // Waits for data on socket: 0 ready, else a result code (16, 40, 42 after the silence limit or when
    // the transfer is too slow).
    int WaitReadable(SOCKET socket);
    // Counts received bytes in the attempt's rate window: true (logged) when a window ended with fewer
    // bytes than the limits ask; a window that had enough starts the next one.
    bool TooSlow(std::size_t received);
    // Sleeps in slices: 0, or 16/40 when cancel or pause came.
    int Pause(DWORD milliseconds);
    // 16 or 40 when a cancel (taken) or a pause is pending, else 0.
    int StopRequested();
    // The resume offset: the local file's size (0 when there is none), always 0 in quiet mode.
    void MeasureLocalFile();
    // Empties the local file so that the next attempt starts over.
    bool TruncateLocalFile();
    // Undoes what this attempt wrote: an appended file back to the resume offset, a new file removed.
    void DiscardAttempt(bool append);
    void PostReply(WPARAM code);
    void PostProgress(std::int64_t done, std::int64_t total, bool force);
    const char *PackageName() const;

    static constexpr int kRedirect = -1;

    HWND mClient;
    DownloadRequest *volatile mCurrent = nullptr;
    char *mBuffer = nullptr;
    bool mQuiet;
    std::int64_t mResumeOffset = 0;
    volatile LONG mCancel = 0;
    volatile LONG mPause = 0;
    volatile LONG mBusy = 0;
    volatile LONG mStoppedPaused = 0; // 1 while the current request has stopped paused
    int mRetries = 0;
    int mRedirectStatus = 0; // of the last redirect followed
    ULONGLONG mLastProgress = 0;
    ULONGLONG mWindowStart = 0;    // the rate window of the attempt, from its connect on
    std::int64_t mWindowBytes = 0; // received in it
};
