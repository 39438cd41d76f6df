// The controller's process-wide services: the per-run temporary folder, the program's paths, the
// registered program folder, the UTF-8 message box and the watchdog of a "-checkForUpdates" run.
#include "app/shell/vx_tolva_app_controller.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/engine/vx_tolva_installer.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/shell/temp_folders.h"

namespace
{

std::atomic<VkWatchdogClock> watchdog_clock{nullptr};
volatile LONG watchdog_fired = 0;

constexpr DWORD kLongPath = 32768;
constexpr DWORD kRegistryPathChars = 260;

// The part of path after its last '\' (tail) or up to and with it (folder): new text, null without one.
char *split_at_last_backslash(const char *path, bool tail)
{
    const char *slash = path != nullptr ? std::strrchr(path, '\\') : nullptr;
    if (slash == nullptr) {
        return nullptr;
    }
    return tail ? vkDuplicateString(slash + 1)
                : vkDuplicateString(std::string(path, static_cast<std::size_t>(slash - path + 1)).c_str());
}

} // namespace

// ---- The per-run temporary folder ----

const char *VxTolvaAppController::GetTempPath()
{
    if (mTempFolder[0] == '\0') {
        if (!vkCreateUniqueTempDirectory(mTempFolder, sizeof(mTempFolder))) {
            mTempFolder[0] = '\0';
            LogMessage(
                "VxTolvaAppController::GetTempPath: Failed to get temp directory-  will try to proceed anyway...\n");
        } else {
            vkMarkRunFolder(mTempFolder);
        }
    }
    return mTempFolder;
}

// Without a per-run folder there is no path: a bare name would land in whatever the current folder is.
char *VxTolvaAppController::MakeTempPath(const char *name)
{
    if (name == nullptr || GetTempPath()[0] == '\0') {
        return nullptr;
    }
    if (!vkIsDirectory(mTempFolder)) {
        vkCreateDirectory(mTempFolder);
        vkMarkRunFolder(mTempFolder);
        LogMessage("VxTolvaAppController::MakeTempPath: temp directory was blown away, recreating it. PRCL-305\n");
    }
    return vkConcatenateStrings(mTempFolder, name);
}

void VxTolvaAppController::RemoveStaleTempFolder()
{
    char folder[2048];
    if (!vkStaleTempFolder(vkGetUserTempFolder().c_str(), folder, sizeof(folder))) {
        LogMessage("VxTolvaAppController::Init: no temporary folder of the user, nothing cleaned up\n");
        return;
    }
    if (vkIsDirectory(folder)) {
        VxTolvaInstaller::RemoveDirectoryTree(folder);
    }
}

// A start cleans up after earlier runs that ended without deleting their downloads (killed, or quit while
// a download was writing): whatever no saved queue item refers to goes.
void VxTolvaAppController::SweepEarlierRunFolders()
{
    std::vector<std::string> kept;
    if (!VxTolvaQueue::ReadSavedPaths(kept)) {
        LogMessage("VxTolvaAppController::Init: the saved queue cannot be read; no files of earlier runs deleted\n");
        return;
    }
    const int deleted = vkSweepRunFolders(vkGetTempFolderParent().c_str(), kept);
    if (deleted > 0) {
        LogMessage("VxTolvaAppController::Init: deleted %d files of earlier runs that no saved queue item refers to\n",
                   deleted);
    }
}

// ---- The program's paths ----

char *VxTolvaAppController::GetModulePath()
{
    wchar_t *path = static_cast<wchar_t *>(vkAllocateZeroed(kLongPath * sizeof(wchar_t)));
    if (path == nullptr) {
        return nullptr;
    }
    const DWORD length = GetModuleFileNameW(nullptr, path, kLongPath);
    char *text = length > 0 && length < kLongPath ? vkUTF16ToUTF8(path) : nullptr;
    vkFree(path);
    return text;
}

void VxTolvaAppController::StoreModulePath()
{
    char *path = GetModulePath();
    if (path != nullptr) {
        vkFree(mModulePath);
        mModulePath = path;
    }
}

char *VxTolvaAppController::SplitModulePath(bool tail)
{
    if (mModulePath != nullptr) {
        return split_at_last_backslash(mModulePath, tail);
    }
    char *path = GetModulePath();
    char *part = split_at_last_backslash(path, tail);
    vkFree(path);
    return part;
}

char *VxTolvaAppController::GetModuleDirectory()
{
    return SplitModulePath(false);
}

char *VxTolvaAppController::GetProgramFileName()
{
    return SplitModulePath(true);
}

char *VxTolvaAppController::GetAppRegistryPath()
{
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorlex\\Vorlex Parcelry", 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
        DebugPrint("VxTolvaAppController::GetAppRegistryPath:RegOpenKeyEx: failed to open local-machine preferences: "
                   "%d\n",
                   static_cast<int>(opened));
        return nullptr;
    }
    wchar_t value[kRegistryPathChars + 1] = {};
    DWORD bytes = kRegistryPathChars * sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS read = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE *>(value), &bytes);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        DebugPrint("VxTolvaAppController::GetAppRegistryPath:RegQueryValueEx: failed to read preferences: %d\n",
                   static_cast<int>(read));
        value[0] = L'\0';
    } else {
        value[bytes / sizeof(wchar_t) < kRegistryPathChars ? bytes / sizeof(wchar_t) : kRegistryPathChars] = L'\0';
    }
    RegCloseKey(key);
    char *text = vkUTF16ToUTF8(value);
    return text != nullptr ? text : vkDuplicateString("");
}

// ---- The UTF-8 message box ----

int VxTolvaAppController::MessageBoxUTF8(HWND owner, const char *text, const char *caption, UINT flags)
{
    LogMessage("Tolva: %s - %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    VkWideText wideText(text != nullptr ? text : "");
    VkWideText wideCaption(caption != nullptr ? caption : "");
    return MessageBoxW(owner, wideText.get(), wideCaption.get(), flags);
}

// ---- The watchdog ----

void VxTolvaAppController::SetWatchdogClockForTesting(VkWatchdogClock clock)
{
    watchdog_clock.store(clock);
}

void VxTolvaAppController::StartupWatchdog()
{
    if (mWatchdog != nullptr) {
        DebugPrint("VxTolvaAppController::StartupWatchdog: watchdog already running!\n");
        return;
    }
    mWatchdog = VkWatchdog::Create(&VxTolvaAppController::WatchdogTimeout, this,
                                   static_cast<int>(kVxTolvaWatchdogLimitMs), watchdog_clock.load());
}

void VxTolvaAppController::StopWatchdog()
{
    VkWatchdog *watchdog = mWatchdog;
    mWatchdog = nullptr;
    delete watchdog;
}

// The run did not answer in time: the count of updates is unknown, so the run ends with a code of its
// own (never one that reads as a number of updates) and no clean-up, from the watchdog's thread.
void VxTolvaAppController::WatchdogTimeout(VkWatchdog *watchdog, void *)
{
    if (InterlockedExchange(&watchdog_fired, 1) != 0) {
        return;
    }
    LogMessage("VxTolvaAppController::WatchdogTimeout[%p]: Command timed out! Killing process.\n",
               static_cast<void *>(watchdog));
    LogMessage("VxTolvaAppController::WatchdogTimeout[%p]: the run ends with exit code %d\n",
               static_cast<void *>(watchdog), kVxTolvaExit_WatchdogTimeout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(kVxTolvaExit_WatchdogTimeout));
}
