// VxTolvaLogWatcher: the worker that follows one package progress log at a time, polling it by size once
// a second and posting each parsed line to the client window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/core/vk_worker.h"
#include "app/engine/progress_line.h"

constexpr UINT kVxTolvaMessage_LogWatcherRequest = WM_APP + 8;
constexpr UINT kVxTolvaMessage_LogWatcherReply = WM_APP + 9;

// Request codes (wParam of kVxTolvaMessage_LogWatcherRequest).
constexpr WPARAM kVxTolvaLogWatcher_Watch = 0; // lParam: WatchRequest
constexpr WPARAM kVxTolvaLogWatcher_Stop = 1;
constexpr WPARAM kVxTolvaLogWatcher_Dump = 2;
constexpr WPARAM kVxTolvaLogWatcher_Quit = 3;
// Reply codes (wParam of kVxTolvaMessage_LogWatcherReply; lParam: WatcherProgress).
constexpr WPARAM kVxTolvaLogWatcher_Progress = 1;
constexpr WPARAM kVxTolvaLogWatcher_Status = 2;
// The status of a watch refused because one is active.
constexpr int kVxTolvaLogWatcher_AlreadyWatching = 15;

constexpr UINT_PTR kVxTolvaLogWatcher_TimerId = 0xB00B;
constexpr UINT kVxTolvaLogWatcher_Period = 1000;
// Growth of the log is read in pieces of at most this many bytes.
constexpr DWORD kVxTolvaLogWatcher_ReadPiece = 65536;

class VxTolvaLogWatcher;

// Made by the sender, freed with its texts by the watcher.
struct WatchRequest {
    char *logPath;
    char *packageName;
};

// Made by the watcher, freed by the receiver with VxTolvaLogWatcher::FreeProgressRecord.
struct WatcherProgress {
    VxTolvaLogWatcher *watcher;
    float progress; // the line's number / 100; 0 in a status
    char *text;     // null in a status
    char *logPath;
    char *packageName;
    int status; // 0, or kVxTolvaLogWatcher_AlreadyWatching
};

class VxTolvaLogWatcher : public VkWorker
{
  public:
    // Stops following, ends the thread and waits for it.
    ~VxTolvaLogWatcher() override;

    // The watcher, created and started on first use.
    static VxTolvaLogWatcher *GetInstance();
    // Creates the watcher when needed and makes window the receiver of the replies.
    static void SetClientWindow(HWND window);
    // Asks the watcher to follow logPath for packageName (copies are sent); nothing without the watcher's
    // window or for a null argument.
    static void WatchFile(const char *logPath, const char *packageName);
    // Asks the watcher to stop following; nothing without its window.
    static void StopWatching();
    // Frees a reply record with its texts; null is ignored.
    static void FreeProgressRecord(WatcherProgress *record);
    // Posts the quit request when flag is set.
    void RequestQuit(bool flag);

  protected:
    void HandleRequest(WPARAM code, LPARAM record) override;

  private:
    VxTolvaLogWatcher();
    static void CALLBACK OnTimer(HWND window, UINT message, UINT_PTR id, DWORD time);

    void WatchFileInternal(const char *logPath, const char *packageName);
    void StopWatchingInternal();
    void Poll();
    // Reads what the open log gained since the last poll; a log that shrank is read from its start.
    void ReadGrowth();
    // Opens the followed log for reading, letting its writer append, replace or delete it.
    bool OpenLog();
    void CloseLog();
    // Closes the log when its path now names another file or none; true when that happened.
    bool LogWasReplaced();
    // Reads the bytes from `from` to `to` in bounded pieces and hands them to the line splitter.
    void HandleFileChanged(std::int64_t from, std::int64_t to);
    void ParseLine(const char *line, long long length);
    // Posts a new reply record with the followed log's path and package name (nothing without a client
    // window); text is copied, null in a status.
    void PostRecord(WPARAM code, float progress, const char *text, int status);
    // Posts the status reply with code.
    void PostStatus(int code);

    UINT_PTR mTimerId = 0;
    HANDLE mFile = INVALID_HANDLE_VALUE;
    char *mLogPath = nullptr;
    char *mPackageName = nullptr;
    std::int64_t mFileSize = 0;
    VxProgressLineSplitter mLine;
};
