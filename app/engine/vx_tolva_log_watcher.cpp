/*
 * Follows a growing progress log from a worker thread and turns each new line that parses into a
 * reply for the client window. The static methods run on the caller's thread and only post
 * requests; HandleRequest starts or stops a watch, and a timer then drives Poll. Poll passes
 * growth through ReadGrowth and HandleFileChanged to the line splitter, then ParseLine and
 * PostRecord. The path, file handle, size and splitter belong to the watcher's thread and have no
 * lock, while the client window is shared and therefore atomic. SetClientWindow has to come before
 * WatchFile, which does not create the watcher.
 */
#include "app/engine/vx_tolva_log_watcher.h"

#include <atomic>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/utf16_text.h"

namespace
{

VxTolvaLogWatcher *instance = nullptr;
std::atomic<HWND> client_window{nullptr};

// Compares volume serial and the two halves of the file index, because a log recreated under the
// same path has the same name but another identity. A failed query counts as different.
bool same_file(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool delete_pending(HANDLE file)
{
    FILE_STANDARD_INFO info = {};
    return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof(info)) && info.DeletePending;
}

// Sharing delete access lets the writer rename or remove the log while it is held here. A path
// that cannot be converted gives the same value as a failed open, so callers test for one result.
HANDLE open_shared(const char *path, DWORD access)
{
    wchar_t *wide = vkUTF8ToUTF16(path);
    if (wide == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    vkFree(wide);
    return file;
}

} // namespace

VxTolvaLogWatcher::VxTolvaLogWatcher()
    : VkWorker("VxTolvaLogWatcher", kVxTolvaMessage_LogWatcherRequest, kVxTolvaLogWatcher_Quit, kVxTolvaLogWatcher_Quit)
{
}

VxTolvaLogWatcher::~VxTolvaLogWatcher()
{
    // Stop is queued ahead of the quit, so the watcher's own thread kills the timer and closes the
    // log before it ends.
    PostRequest(kVxTolvaLogWatcher_Stop, 0);
    RequestQuit(true);
    Wait();
    // Cleared only after Wait, since OnTimer reads it on the watcher's thread until that thread is
    // gone.
    if (instance == this) {
        instance = nullptr;
    }
}

VxTolvaLogWatcher *VxTolvaLogWatcher::GetInstance()
{
    if (instance == nullptr) {
        instance = new VxTolvaLogWatcher();
        instance->Start();
    }
    return instance;
}

void VxTolvaLogWatcher::SetClientWindow(HWND window)
{
    GetInstance();
    client_window.store(window);
}

void VxTolvaLogWatcher::WatchFile(const char *logPath, const char *packageName)
{
    if (instance == nullptr || instance->GetWindow() == nullptr || logPath == nullptr || packageName == nullptr) {
        return;
    }
    WatchRequest *request = static_cast<WatchRequest *>(vkAllocateZeroed(sizeof(WatchRequest)));
    if (request == nullptr) {
        return;
    }
    request->logPath = vkDuplicateString(logPath);
    request->packageName = vkDuplicateString(packageName);
    // A successful post hands the request to HandleRequest, which frees it; on failure it still
    // belongs to this call.
    if (request->logPath == nullptr || request->packageName == nullptr ||
        !instance->PostRequest(kVxTolvaLogWatcher_Watch, reinterpret_cast<LPARAM>(request))) {
        vkFree(request->logPath);
        vkFree(request->packageName);
        vkFree(request);
    }
}

void VxTolvaLogWatcher::StopWatching()
{
    if (instance != nullptr && instance->GetWindow() != nullptr) {
        instance->PostRequest(kVxTolvaLogWatcher_Stop, 0);
    }
}

void VxTolvaLogWatcher::RequestQuit(bool flag)
{
    if (flag) {
        PostQuit();
    }
}

void VxTolvaLogWatcher::FreeProgressRecord(WatcherProgress *record)
{
    if (record == nullptr) {
        return;
    }
    vkFree(record->packageName);
    vkFree(record->logPath);
    vkFree(record->text);
    vkFree(record);
}

void VxTolvaLogWatcher::HandleRequest(WPARAM code, LPARAM record)
{
    switch (code) {
    case kVxTolvaLogWatcher_Watch: {
        WatchRequest *request = reinterpret_cast<WatchRequest *>(record);
        if (request != nullptr) {
            // WatchFileInternal makes its own copies, so the request can be freed at once, even
            // when the watch was refused.
            WatchFileInternal(request->logPath, request->packageName);
            vkFree(request->logPath);
            vkFree(request->packageName);
            vkFree(request);
        }
        break;
    }
    case kVxTolvaLogWatcher_Stop:
        StopWatchingInternal();
        break;
    case kVxTolvaLogWatcher_Dump:
        DebugPrint("%s Log Path: %s\n", mPackageName != nullptr ? mPackageName : "(null)",
                   mLogPath != nullptr ? mLogPath : "(null)");
        break;
    default:
        break;
    }
}

// A timer callback gets no object pointer, so the watcher is reached through the single instance.
void CALLBACK VxTolvaLogWatcher::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    // Timers are served on the watcher's own thread, by its message loop.
    if (instance != nullptr) {
        instance->Poll();
    }
}

void VxTolvaLogWatcher::WatchFileInternal(const char *logPath, const char *packageName)
{
    // A non-null mLogPath marks an active watch. The refusal carries the path and package of the
    // log already followed, not those just asked for.
    if (mLogPath != nullptr) {
        PostStatus(kVxTolvaLogWatcher_AlreadyWatching);
        return;
    }
    mLogPath = vkDuplicateString(logPath);
    mPackageName = vkDuplicateString(packageName);
    if (mLogPath == nullptr || mPackageName == nullptr) {
        vkFree(mLogPath);
        vkFree(mPackageName);
        mLogPath = mPackageName = nullptr;
        return;
    }
    mFileSize = 0;
    mLine.Reset();
    // Lines already in the log are not reported.
    if (OpenLog()) {
        LARGE_INTEGER size;
        mFileSize = GetFileSizeEx(mFile, &size) ? size.QuadPart : 0;
    }
    // The timer is set even when the log could not be opened: Poll keeps trying, and with
    // mFileSize at 0 a log created later is reported from its first byte.
    mTimerId = SetTimer(GetWindow(), kVxTolvaLogWatcher_TimerId, kVxTolvaLogWatcher_Period, OnTimer);
    if (mTimerId == 0) {
        DebugPrint("VxTolvaLogWatcher::WatchFileInternal: failed to create a timer\n");
    }
}

void VxTolvaLogWatcher::StopWatchingInternal()
{
    if (mLogPath == nullptr) {
        return;
    }
    if (mTimerId != 0) {
        KillTimer(GetWindow(), kVxTolvaLogWatcher_TimerId);
        mTimerId = 0;
    }
    CloseLog();
    vkFree(mLogPath);
    vkFree(mPackageName);
    mLogPath = mPackageName = nullptr;
    mFileSize = 0;
    mLine.Reset();
}

bool VxTolvaLogWatcher::OpenLog()
{
    mFile = open_shared(mLogPath, GENERIC_READ);
    return mFile != INVALID_HANDLE_VALUE;
}

void VxTolvaLogWatcher::CloseLog()
{
    if (mFile != INVALID_HANDLE_VALUE) {
        CloseHandle(mFile);
        mFile = INVALID_HANDLE_VALUE;
    }
}

bool VxTolvaLogWatcher::LogWasReplaced()
{
    const HANDLE current = open_shared(mLogPath, FILE_READ_ATTRIBUTES);
    // The tests run in this order so that same_file gets a valid handle. A log marked for deletion
    // counts as replaced even if its path still opens.
    const bool replaced = current == INVALID_HANDLE_VALUE || delete_pending(mFile) || !same_file(current, mFile);
    if (current != INVALID_HANDLE_VALUE) {
        CloseHandle(current);
    }
    if (replaced) {
        // The old file's handle would keep a deleted log's name taken; the new file is read whole.
        CloseLog();
        mFileSize = 0;
        mLine.Reset();
    }
    return replaced;
}

void VxTolvaLogWatcher::Poll()
{
    if (mLogPath == nullptr) {
        return;
    }
    if (mFile != INVALID_HANDLE_VALUE) {
        // What the old file gained is read before a replacement is looked for.
        ReadGrowth();
        if (!LogWasReplaced()) {
            return;
        }
    }
    // Reached only with mFile closed, because the log was absent or has just been replaced.
    // mFileSize is 0 in both cases, so ReadGrowth starts at the beginning.
    if (OpenLog()) {
        ReadGrowth();
    }
}

void VxTolvaLogWatcher::ReadGrowth()
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(mFile, &size) || size.QuadPart == mFileSize) {
        return;
    }
    // With 500 bytes already seen, a size of 620 reads bytes 500 to 620, and a size of 80 reads 0
    // to 80. A log cut to nothing only sets mFileSize back to 0.
    std::int64_t from = mFileSize;
    if (size.QuadPart < mFileSize) {
        // A log that shrank was written anew: it is read again from its start.
        mLine.Reset();
        from = 0;
    }
    mFileSize = size.QuadPart;
    if (mFileSize > from) {
        HandleFileChanged(from, mFileSize);
    }
}

void VxTolvaLogWatcher::HandleFileChanged(std::int64_t from, std::int64_t to)
{
    LARGE_INTEGER position;
    position.QuadPart = from;
    if (!SetFilePointerEx(mFile, position, nullptr, FILE_BEGIN)) {
        DebugPrint("HandleFileChanged: Read error: %lu\n", GetLastError());
        return;
    }
    char *buffer = static_cast<char *>(vkAllocate(kVxTolvaLogWatcher_ReadPiece));
    if (buffer == nullptr) {
        return;
    }
    // Growth of 150000 bytes is read as 65536, 65536 and 18928. Bytes appended meanwhile lie
    // beyond `to` and wait for the next poll.
    for (std::int64_t left = to - from; left > 0;) {
        const DWORD wanted =
            left < kVxTolvaLogWatcher_ReadPiece ? static_cast<DWORD>(left) : kVxTolvaLogWatcher_ReadPiece;
        DWORD got = 0;
        // A short read means the file ended before `to`. Without this test a read of 0 bytes would
        // leave `left` unchanged and the loop would never end.
        if (!ReadFile(mFile, buffer, wanted, &got, nullptr) || got != wanted) {
            DebugPrint("HandleFileChanged: Read error: %lu\n", GetLastError());
            break;
        }
        mLine.Feed(buffer, got, [this](const char *line, long long length) { ParseLine(line, length); });
        left -= got;
    }
    vkFree(buffer);
}

void VxTolvaLogWatcher::ParseLine(const char *line, long long length)
{
    // Lines that would not fit the text buffer with a terminator are dropped without a message.
    if (length >= kProgressLine_BufferSize) {
        return;
    }
    int percent = 0;
    char text[kProgressLine_BufferSize];
    if (!vkParseProgressLine(line, &percent, text, sizeof(text))) {
        DebugPrint("ParseLine: parse error\n");
        return;
    }
    // A parsed 45 is posted as 0.45.
    PostRecord(kVxTolvaLogWatcher_Progress, static_cast<float>(percent) / 100.0f, text, 0);
}

void VxTolvaLogWatcher::PostRecord(WPARAM code, float progress, const char *text, int status)
{
    if (client_window.load() == nullptr) {
        return;
    }
    WatcherProgress *record = static_cast<WatcherProgress *>(vkAllocateZeroed(sizeof(WatcherProgress)));
    if (record == nullptr) {
        return;
    }
    record->watcher = this;
    record->progress = progress;
    record->text = vkDuplicateString(text);
    record->logPath = vkDuplicateString(mLogPath);
    record->packageName = vkDuplicateString(mPackageName);
    record->status = status;
    // Once posted, the record belongs to the receiver and must not be touched here; a failed post
    // leaves it to be freed at once.
    if (!vkPostWindowMessage(client_window.load(), kVxTolvaMessage_LogWatcherReply, code,
                             reinterpret_cast<LPARAM>(record))) {
        FreeProgressRecord(record);
    }
}

void VxTolvaLogWatcher::PostStatus(int code)
{
    PostRecord(kVxTolvaLogWatcher_Status, 0.0f, nullptr, code);
}
