// Stand-ins for the application controller and the main window, so the engine is tested before the shell
// exists: they register themselves for their lifetime and record the message boxes they are asked for.
#pragma once

#include <string>
#include <vector>

#include "app/core/app_services.h"
#include "app/ui/run_services.h"
#include "app/ui/view_host.h"
#include "tests/support/temp_dir.h"

namespace test_support {

class fake_app_services : public VxTolvaAppServices, public VxTolvaRunServices {
public:
    struct message_box {
        std::string text;
        std::string caption;
        UINT flags;
    };

    // Registers itself; the per-run temporary folder is a fresh temp_dir.
    explicit fake_app_services(bool command_line_mode = false);
    // Unregisters itself when it is still registered.
    ~fake_app_services() override;

    bool IsCommandLineMode() override { return f_command_line_mode; }
    const char* GetTempPath() override { return f_temp_path.c_str(); }
    char* MakeTempPath(const char* name) override;
    char* GetModulePath() override;
    char* GetModuleDirectory() override;
    char* GetAppRegistryPath() override;
    // Records the box and answers the set answer (IDOK at first); shows nothing.
    int MessageBoxUTF8(HWND owner, const char* text, const char* caption, UINT flags) override;
    // Keep the handed-over command line (it becomes the kept one and pending), the exit code and trigger.
    const char* GetCommandLineText() override { return f_has_command_line ? f_command_line.c_str() : nullptr; }
    virtual void SetCommandLine(const char* text);
    bool HasPendingCommandLine() override { return f_pending; }
    void SetPendingCommandLine(bool pending) override { f_pending = pending; }
    void SetExitCode(int code) override { f_exit_code = code; }
    int GetExitCode() override { return f_exit_code; }
    void SetExitTrigger(const char* trigger) override { f_exit_trigger = trigger != nullptr ? trigger : ""; }
    // A test program has no watchdog, no relaunch (answered 7, as for a program path that cannot be had)
    // and no end-of-run records of its own.
    void StopWatchdog() override {}
    int RestartApp() override { return 7; }
    void EndRunAtSessionEnd(const char*) override {}

    void set_command_line_mode(bool on) { f_command_line_mode = on; }
    // The registered program folder to answer; empty answers null.
    void set_registry_path(const std::string& path) { f_registry_path = path; }
    void set_message_box_answer(int answer) { f_answer = answer; }
    // The program folder to answer (a Windows path ending in '\\'); empty answers the test program's own.
    void set_module_directory(const std::string& folder) { f_module_directory = folder; }
    const std::vector<message_box>& message_boxes() const { return f_boxes; }
    const std::string& exit_trigger() const { return f_exit_trigger; }

private:
    bool f_command_line_mode;
    temp_dir f_temp;
    std::string f_temp_path; // Windows path ending in '\'
    std::string f_registry_path;
    std::string f_module_directory;
    int f_answer = IDOK;
    std::vector<message_box> f_boxes;
    std::string f_command_line;
    bool f_has_command_line = false;
    bool f_pending = false;
    int f_exit_code = 0;
    std::string f_exit_trigger;
};

class fake_ui_services : public VxTolvaUIServices, public VxTolvaViewHost {
public:
    // Registers itself as both.
    fake_ui_services();
    // Unregisters itself when it is still registered.
    ~fake_ui_services() override;

    // The main window's rule: drop "zodu ", '\' to '/', in the last part the first blank becomes '/'
    // and the next one goes.
    char* SourceLineToURL(const char* sourceLine) override;
    // The set window and paint device context (null at first); the menu target is recorded.
    HWND GetWindow() override { return f_window; }
    HDC GetPaintDC() override { return f_paint_dc; }
    void SetMenuTarget(VxTolvaView* view) override { f_menu_target = view; }
    void ForgetMenuTarget(VxTolvaView* view) override
    {
        if (f_menu_target == view) {
            f_menu_target = nullptr;
        }
    }

    void set_window(HWND window) { f_window = window; }
    void set_paint_dc(HDC dc) { f_paint_dc = dc; }
    VxTolvaView* menu_target() const { return f_menu_target; }

private:
    HWND f_window = nullptr;
    HDC f_paint_dc = nullptr;
    VxTolvaView* f_menu_target = nullptr;
};

} // namespace test_support
