// The relaunch after the program installed a new version of itself: a script waits for this process to
// end and starts the program again.
#include "app/shell/vx_tolva_app_controller.h"

#include <shellapi.h>

#include <cstring>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/shell/relaunch_script.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

// Writes the script over any earlier one: false when the file cannot be made or not every byte was written.
bool write_script(const std::wstring &path, const char *text)
{
    DeleteFileW(path.c_str());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogMessage("VxTolvaAppController::RestartApp: cannot create the restart script: %lu\n", GetLastError());
        return false;
    }
    const DWORD length = static_cast<DWORD>(std::strlen(text));
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, text, length, &written, nullptr);
    CloseHandle(file);
    if (!wrote || written < length) {
        LogMessage("VxTolvaAppController::RestartApp: restart script could not be be written\n");
        DeleteFileW(path.c_str());
        return false;
    }
    return true;
}

// Starts the script hidden: false (logged) when the shell could not start it.
bool start_script(const std::wstring &path)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = path.c_str();
    info.lpParameters = L"";
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) {
        LogMessage("VxTolvaAppController::RestartApp: the restart script could not be started: %lu\n", GetLastError());
        return false;
    }
    if (info.hProcess != nullptr) {
        CloseHandle(info.hProcess);
    }
    return true;
}

} // namespace

// The script is written and started before anything of the run is given up: when either fails, the
// queue is neither held nor marked for a resume and the program keeps running as it was.
int VxTolvaAppController::RestartApp()
{
    if (mModulePath == nullptr) {
        return kVxTolvaRestart_NoPath;
    }
    const std::string folder = vkGetUserTempFolder();
    char *fileName = GetProgramFileName();
    if (folder.empty() || fileName == nullptr) {
        vkFree(fileName);
        ReportRelaunchFailure();
        return kVxTolvaRestart_NoPath;
    }
    char *script = vkMakeRelaunchScript(fileName, mModulePath, mCommandLineMode ? " -resume" : "");
    vkFree(fileName);
    wchar_t *widePath = vkUTF8ToUTF16((folder + kVxTolvaRelaunchScriptName).c_str());
    const bool started =
        script != nullptr && widePath != nullptr && write_script(widePath, script) && start_script(widePath);
    vkFree(script);
    vkFree(widePath);
    if (!started) {
        ReportRelaunchFailure();
        return kVxTolvaRestart_NoScript;
    }

    VxTolvaUI *ui = mMainWindow != nullptr ? mMainWindow : VxTolvaUI::GetInstance();
    VxTolvaTableViewController *list = VxTolvaTableViewController::GetInstance();
    list->HoldQueue();
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    queue->SetResuming();
    // The work left goes on in the restarted program, whose end this run does not see: its code says so.
    if (queue->GetCount() > 0) {
        list->SetFailureExitCode(kVxTolvaExit_RestartedWithWorkLeft);
    }
    if (ui != nullptr) {
        ui->SetQuitting();
    }
    LogMessage("VxTolvaAppController::Restarting application\n");
    if (mCommandLineMode) {
        Sleep(kVxTolvaRestartPauseMs);
    } else {
        VxEnvironment::LocalizedMessageBox(ui != nullptr ? ui->GetWindow() : nullptr, kString_ProductName,
                                           kString_Restarting, MB_ICONWARNING);
    }
    if (ui != nullptr) {
        ui->Quit();
    } else {
        PostQuitMessage(0);
    }
    return 0;
}

void VxTolvaAppController::ReportRelaunchFailure()
{
    LogMessage("VxTolvaAppController::RestartApp: the program could not restart itself; it keeps running\n");
    VxEnvironment::LocalizedMessageBox(mMainWindow != nullptr ? mMainWindow->GetWindow() : nullptr, kString_ProductName,
                                       kString_RestartFailed, MB_ICONERROR);
}
