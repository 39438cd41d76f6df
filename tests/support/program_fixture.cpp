/*
 * Runs the program as a child process and observes it from outside through its pipe, exit code and
 * top-level windows. The waits are polling loops against a GetTickCount64 deadline, and wait(),
 * output() and kill() drain the pipe into f_output through read_output(). run_program() combines
 * these steps for a run to the end, while the remaining helpers reset machine state, probe the
 * vendor port and operate message boxes. winsock2.h must come before windows.h, which would
 * otherwise pull in the older, conflicting winsock.h.
 */
#include <winsock2.h>

#include "tests/support/program_fixture.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"
#include "tests/support/environment_override.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

namespace test_support {

namespace {

// An absolute Unix path gets Wine's Z: drive, so "/home/a" becomes "Z:\home\a"; a relative path
// such as "build/tests" only has its slashes turned.
std::string windows_path(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path.size() > 1 && path[0] == '\\' ? "Z:" + path : path;
}

// Carries the criteria into the EnumWindows callback and the match back out; an empty caption
// accepts any.
struct window_search {
    DWORD process_id;
    std::wstring window_class;
    std::wstring caption;
    HWND found;
};

// Returning TRUE continues the enumeration, and FALSE stops it at the first match.
BOOL CALLBACK match_window(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<window_search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process_id) {
        return TRUE;
    }
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    if (search->window_class != name) {
        return TRUE;
    }
    if (!search->caption.empty()) {
        wchar_t caption[512] = {};
        GetWindowTextW(window, caption, 512);
        if (search->caption != caption) {
            return TRUE;
        }
    }
    search->found = window;
    return FALSE;
}

} // namespace

std::string program_path()
{
    const char* build = std::getenv("PARCELRY_BUILD_DIR");
    return windows_path(std::string(build != nullptr ? build : "build") + "/tests/program/Parcelry.exe");
}

std::string program_cache_folder()
{
    wchar_t folder[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"ProgramData", folder, MAX_PATH);
    // GetEnvironmentVariableW returns 0 on failure and the needed size when the buffer is too
    // small; both cases fall back to the default folder.
    const std::string base = n > 0 && n < MAX_PATH ? libutf8::wide_to_utf8(folder) : "C:\\ProgramData";
    return base + "\\Vorlex\\Cache\\win32";
}

void reset_program_state()
{
    remove_tree(program_cache_folder());
    const LSTATUS removed = RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorlex\\Parcelry");
    // A key that was not there counts as reset, as on a first run.
    EXPECT_TRUE(removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND) << "preferences key: " << removed;
}

program_process::program_process(const std::string& arguments, const environment_list& environment)
{
    const std::string command = "\"" + program_path() + "\"" + (arguments.empty() ? "" : " " + arguments);
    const piped_process child = start_piped_process(command, environment, 1 << 16);
    f_pipe = child.read_end;
    f_process = child.process;
    f_process_id = child.process_id;
}

program_process::~program_process()
{
    if (f_process != nullptr) {
        // The program has to be ended while its handle is still open, since kill() works through
        // that handle.
        if (running()) {
            kill();
        }
        CloseHandle(f_process);
    }
    if (f_pipe != nullptr) {
        CloseHandle(f_pipe);
    }
}

bool program_process::running() const
{
    return f_process != nullptr && WaitForSingleObject(f_process, 0) == WAIT_TIMEOUT;
}

// Takes what the pipe holds now, never blocking: the program, or a process it started, may keep the pipe
// open after it ended.
void program_process::read_output()
{
    while (f_pipe != nullptr) {
        DWORD available = 0;
        if (!PeekNamedPipe(f_pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
            return;
        }
        char buffer[4096];
        DWORD got = 0;
        // Asking for no more than the peeked amount keeps ReadFile from waiting for further data.
        if (!ReadFile(f_pipe, buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr) || got == 0) {
            return;
        }
        f_output.append(buffer, got);
    }
}

long long program_process::wait(unsigned timeout_ms)
{
    if (f_process == nullptr) {
        return -1;
    }
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        // Draining on every round matters: a child that fills the pipe would block in its write
        // and never end.
        read_output();
        if (WaitForSingleObject(f_process, 10) == WAIT_OBJECT_0) {
            break;
        }
        if (GetTickCount64() >= deadline) {
            return -1;
        }
    }
    // Collects what was written between the last drain and the exit.
    read_output();
    DWORD code = 0;
    GetExitCodeProcess(f_process, &code);
    // The wider type keeps an exit code of 0xFFFFFFFF (4294967295) distinct from the -1 that means
    // no exit code.
    return static_cast<long long>(code);
}

std::string program_process::output()
{
    read_output();
    return f_output;
}

bool program_process::wait_for_output(const std::string& part, unsigned timeout_ms)
{
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (output().find(part) == std::string::npos) {
        if (GetTickCount64() >= deadline || !running()) {
            // The text may have arrived between the search above and the end or deadline, so the
            // output is read once more.
            return output().find(part) != std::string::npos;
        }
        Sleep(20);
    }
    return true;
}

HWND program_process::wait_for_window(unsigned timeout_ms, const std::string& window_class,
                                      const std::string& caption) const
{
    window_search search{f_process_id, libutf8::utf8_to_wide(window_class), libutf8::utf8_to_wide(caption), nullptr};
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        search.found = nullptr;
        EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
        // Checked after the enumeration, so even a timeout of 0 looks for the window once.
        if (search.found != nullptr || GetTickCount64() >= deadline || !running()) {
            return search.found;
        }
        Sleep(50);
    }
}

void program_process::kill()
{
    if (f_process != nullptr) {
        TerminateProcess(f_process, 9);
        // TerminateProcess only requests the end; the wait lets the process be gone before its
        // last output is read.
        WaitForSingleObject(f_process, 30000);
        read_output();
    }
}

program_result run_program(const std::string& arguments, const environment_list& environment, unsigned timeout_ms)
{
    program_process program(arguments, environment);
    program_result result;
    result.exit_code = program.wait(timeout_ms);
    // wait() also gives -1 for a program that never started, which started() tells apart from a
    // timeout.
    if (result.exit_code < 0 && program.started()) {
        program.kill();
        ADD_FAILURE() << "Parcelry " << arguments << " did not end within " << timeout_ms << " ms; its output:\n"
                      << program.output();
    }
    result.output = program.output();
    return result;
}

bool wait_for_closed_vendor_port(unsigned timeout_ms)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kVendorPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    bool closed = false;
    while (!closed && GetTickCount64() < deadline) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Only an active refusal counts as closed; a successful connection or another error leads
        // to a further try.
        closed = s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
                 WSAGetLastError() == WSAECONNREFUSED;
        if (s != INVALID_SOCKET) {
            closesocket(s);
        }
        if (!closed) {
            Sleep(250);
        }
    }
    WSACleanup();
    EXPECT_TRUE(closed) << "127.0.0.1:" << kVendorPort << " was still served after " << timeout_ms << " ms";
    return closed;
}

bool click_box_button(HWND box, int button_id)
{
    HWND button = GetDlgItem(box, button_id);
    if (button == nullptr) {
        return false;
    }
    // SendMessageW returns after the button has handled the click, whereas a posted message would
    // still be pending.
    SendMessageW(button, BM_CLICK, 0, 0);
    return true;
}

std::string box_text(HWND box)
{
    // A box found by its class may not have its text control yet: wait a while for the text.
    wchar_t text[2048] = {};
    // Also ends when the box is closed, leaving the text empty instead of using up the ten
    // seconds.
    for (const ULONGLONG end = GetTickCount64() + 10000; IsWindow(box) && GetTickCount64() < end; Sleep(100)) {
        if (GetDlgItemTextW(box, 65535, text, 2048) > 0) {
            break;
        }
    }
    return libutf8::wide_to_utf8(text);
}

} // namespace test_support
