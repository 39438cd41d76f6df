// The manager's instance, thread and message window, its requests and replies, the library's output
// sink, stop check and progress callback, and shut-down.
#include "app/engine/vx_tolva_manager.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/core/vk_worker.h"
#include "app/engine/package_downloader.h"
#include "package_library/database/package_database.h"

namespace
{

std::atomic<VxTolvaManager *> gInstance{nullptr};
std::atomic<HWND> gManagerWindow{nullptr};
std::atomic<HWND> gClientWindow{nullptr};
// When the last progress reply was posted (GetTickCount64), 0 before the first.
std::atomic<ULONGLONG> gLastProgress{0};
std::mutex gCreation;

constexpr wchar_t kClassName[] = L"VxTolvaManager";

} // namespace

VxTolvaManager::VxTolvaManager()
{
    // Start returns only once the window exists, so requests posted right after it are served.
    SetSignalsReady();
}

VxTolvaManager *VxTolvaManager::GetInstance()
{
    VxTolvaManager *manager = gInstance.load();
    if (manager != nullptr) {
        return manager;
    }
    std::lock_guard<std::mutex> creation(gCreation);
    manager = gInstance.load();
    if (manager == nullptr) {
        manager = new (std::nothrow) VxTolvaManager();
        if (manager == nullptr) {
            return nullptr;
        }
        gInstance.store(manager);
        manager->Start();
    }
    return manager;
}

VxTolvaManager *VxTolvaManager::PeekInstance()
{
    return gInstance.load();
}

void VxTolvaManager::DestroyInstance()
{
    // The instance is forgotten first, so a progress callback on another thread meanwhile answers 0 rather
    // than reaching an object being destroyed; the window procedure finds the object through its window.
    VxTolvaManager *manager = gInstance.exchange(nullptr);
    delete manager;
    gManagerWindow.store(nullptr);
    gClientWindow.store(nullptr);
}

void VxTolvaManager::SetClientWindow(HWND window)
{
    gClientWindow.store(window);
}

HWND VxTolvaManager::GetClientWindow()
{
    return gClientWindow.load();
}

HWND VxTolvaManager::GetManagerWindow()
{
    return gManagerWindow.load();
}

// Quitting never waits on the network: the library's next stop check and the icon download are cancelled
// before the thread is asked to end.
VxTolvaManager::~VxTolvaManager()
{
    InterlockedExchange(&mQuitting, 1);
    SetCancel();
    if (mIconDownloader != nullptr) {
        mIconDownloader->Cancel();
    }
    vkPostWindowMessage(gManagerWindow.load(), kVxTolvaMessage_ManagerRequest, kVxTolvaManager_Quit, 0);
    Wait();
    ClearIconQueue();
    delete mIconDownloader;
    mIconDownloader = nullptr;
    delete mLockGuard;
    mLockGuard = nullptr;
    vkDeleteStringArray(mLocalSources);
    vkDeleteStringArray(mRemoteSources);
    vkDeleteStringArray(mAltSources);
    mLocalSources = mRemoteSources = mAltSources = nullptr;
    ReplacePackageTable(nullptr);
    // The sink is removed while this object is whole; the library keeps no pointer to it afterwards.
    if (zodu_output::detail::registered_output() == this) {
        zodu_output::register_output(nullptr);
    }
    if (mDatabase != nullptr) {
        mDatabase->set_interrupt_check(nullptr);
        delete mDatabase;
        mDatabase = nullptr;
    }
}

DWORD VxTolvaManager::Process()
{
    SetThreadUILanguage(static_cast<LANGID>(GetUserDefaultLangID() & 0x0fff));
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(6));
    windowClass.lpszClassName = kClassName;
    // A class left registered by an earlier instance of the process is used as it is.
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window == nullptr) {
        LogMessage("VxTolvaManager::Process: cannot create the window: %lu\n", GetLastError());
        SignalReady();
        return kVxTolvaManager_NoWindow;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    gManagerWindow.store(window);
    SignalReady();

    // Requests catch their own exceptions and the window procedure what escapes other messages, so the
    // thread goes on serving later requests and the quit.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    gManagerWindow.store(nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    return 0;
}

LRESULT CALLBACK VxTolvaManager::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    VxTolvaManager *manager = reinterpret_cast<VxTolvaManager *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // No exception may unwind through the system's message dispatch.
    try {
        if (manager != nullptr && manager->HandleMessage(message, wParam, lParam)) {
            return 0;
        }
    } catch (const std::exception &error) {
        LogMessage("VxTolvaManager::Process: Exception: %s\n", error.what());
        return 0;
    } catch (...) {
        LogMessage("VxTolvaManager::Process: Exception occurred!!\n");
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool VxTolvaManager::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kVxTolvaMessage_DownloaderReply) {
        IconDownloaderCallback(wParam, reinterpret_cast<DownloadRequest *>(lParam));
        return true;
    }
    if (message != kVxTolvaMessage_ManagerRequest || wParam > kVxTolvaManager_Quit) {
        return false;
    }
    if (wParam == kVxTolvaManager_Quit) {
        PostQuitMessage(0);
    } else {
        ServeRequest(wParam, lParam);
    }
    return true;
}

// A request that fails is answered, so the controller never waits for a table that will not come.
void VxTolvaManager::ServeRequest(WPARAM code, LPARAM record)
{
    try {
        DispatchRequest(code, record);
        return;
    } catch (const std::exception &error) {
        LogMessage("VxTolvaManager::Process: Exception: %s\n", error.what());
    } catch (...) {
        LogMessage("VxTolvaManager::Process: Exception occurred!!\n");
    }
    PostReply(kVxTolvaManager_CollectionError, 0);
}

void VxTolvaManager::DispatchRequest(WPARAM code, LPARAM record)
{
    switch (code) {
    case kVxTolvaManager_CollectPackageInfo:
        RequireDatabase("kVxTolvaManager_CollectPackageInfo");
        CollectPackageInfoInternal(record == 1);
        break;
    case kVxTolvaManager_RepositoryChanged:
        RequireDatabase("kVxTolvaManager_RepositoryChanged");
        RepositoryChangedInternal();
        break;
    case kVxTolvaManager_SetProgressCallback:
        RequireDatabase("kVxTolvaManager_SetProgressCallback")
            .set_progress_callback(ProgressCallback, reinterpret_cast<void *>(record));
        break;
    case kVxTolvaManager_DebugDump:
        DebugPrint("kVxTolvaManager_DebugDump\n");
        break;
    default:
        break;
    }
}

package_database &VxTolvaManager::RequireDatabase(const char *what)
{
    if (mDatabase == nullptr) {
        throw std::logic_error(std::string("the manager must be initialised before ") + what);
    }
    return *mDatabase;
}

bool VxTolvaManager::PostReply(WPARAM code, LPARAM record)
{
    const HWND client = gClientWindow.load();
    return client != nullptr && PostMessageW(client, kVxTolvaMessage_ManagerReply, code, record) != 0;
}

void VxTolvaManager::SetCancel()
{
    mMutex.Lock();
    mCancelRequested = 1;
    mMutex.Unlock();
}

void VxTolvaManager::ClearCancel()
{
    mMutex.Lock();
    mCancelRequested = 0;
    mMutex.Unlock();
}

bool VxTolvaManager::SetProgressCallback(void *userData)
{
    return vkPostWindowMessage(gManagerWindow.load(), kVxTolvaMessage_ManagerRequest,
                               kVxTolvaManager_SetProgressCallback, reinterpret_cast<LPARAM>(userData));
}

bool VxTolvaManager::RequestQuit(bool flag)
{
    return flag && vkPostWindowMessage(gManagerWindow.load(), kVxTolvaMessage_ManagerRequest, kVxTolvaManager_Quit, 0);
}

bool VxTolvaManager::CollectPackageInfo(bool skipIcons)
{
    return vkPostWindowMessage(gManagerWindow.load(), kVxTolvaMessage_ManagerRequest,
                               kVxTolvaManager_CollectPackageInfo, skipIcons ? 1 : 0);
}

bool VxTolvaManager::RepositoryChanged()
{
    return vkPostWindowMessage(gManagerWindow.load(), kVxTolvaMessage_ManagerRequest, kVxTolvaManager_RepositoryChanged,
                               0);
}

// While quitting every stop check answers true, so no library loop outlives the shut-down.
bool VxTolvaManager::stop_requested()
{
    if (mQuitting != 0) {
        return true;
    }
    mMutex.Lock();
    const bool requested = mCancelRequested != 0;
    mCancelRequested = 0;
    mMutex.Unlock();
    return requested;
}

void VxTolvaManager::display_message(const zodu_output::message_t &message)
{
    LogMessage("%s\n", message.formatted_line(false).c_str());
}

// The library calls this for every piece it reads; the main window gets at most ten reports a second.
bool VxTolvaManager::ProgressCallback(memfile::memory_file *file, std::uint64_t done, std::uint64_t total, void *data)
{
    VxTolvaManager *manager = gInstance.load();
    if (manager == nullptr) {
        return false;
    }
    if (gClientWindow.load() != nullptr && ProgressPostDue(done, total)) {
        ManagerProgress *progress = new (std::nothrow) ManagerProgress{file, done, total, data};
        if (progress != nullptr && !PostReply(kVxTolvaManager_Progress, reinterpret_cast<LPARAM>(progress))) {
            delete progress;
        }
    }
    return manager->stop_requested();
}

bool VxTolvaManager::ProgressPostDue(std::uint64_t done, std::uint64_t total)
{
    const ULONGLONG now = GetTickCount64();
    ULONGLONG last = gLastProgress.load();
    const bool finished = total != ~std::uint64_t{0} && done >= total;
    if (!finished && last != 0 && now - last < kVxTolvaManager_ProgressPeriod) {
        return false;
    }
    // One of several threads reporting at once wins the period.
    return gLastProgress.compare_exchange_strong(last, now) || finished;
}
