#include "tests/support/child_process.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/environment_override.h"
#include "tests/support/temp_dir.h"

namespace test_support {

namespace {

void remove_files(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        DeleteFileW(libutf8::utf8_to_wide(file).c_str());
    }
}

// Appends what the pipe holds now; false once every writer has closed it.
bool drain(HANDLE pipe, std::string& output)
{
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        if (available == 0) {
            return true;
        }
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &got, nullptr) ||
            got == 0) {
            return false;
        }
        output.append(buffer, got);
    }
}

// Starts a Linux program named by its Windows path. Wine runs it as a native process and answers with no
// process or thread handle of its own: the handles in the answer are whatever its frame held before, so
// they are never used (closing one has closed a registry key of this process).
void start_linux_program(const std::string& command_line)
{
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = libutf8::utf8_to_wide(command_line);
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << command_line << ", error " << GetLastError();
    }
}

} // namespace

piped_process start_piped_process(const std::string& command_line,
                                  const std::vector<std::pair<std::string, std::string>>& environment,
                                  unsigned pipe_size)
{
    piped_process child;
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, pipe_size)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return child;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = libutf8::utf8_to_wide(command_line);
    BOOL started;
    {
        environment_override env(environment);
        started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    }
    CloseHandle(write_end);
    if (!started) {
        ADD_FAILURE() << "cannot start " << command_line << ", error " << GetLastError();
        CloseHandle(read_end);
        return child;
    }
    CloseHandle(pi.hThread);
    child.process = pi.hProcess;
    child.read_end = read_end;
    child.process_id = pi.dwProcessId;
    return child;
}

process_result run_process(const std::string& command_line,
                           const std::vector<std::pair<std::string, std::string>>& environment, unsigned timeout_ms,
                           bool wait_for_exit)
{
    process_result result;
    const piped_process child = start_piped_process(command_line, environment);
    if (child.process == nullptr) {
        return result;
    }
    HANDLE read_end = child.read_end;
    HANDLE process = child.process;
    // The wait is bounded even while the child, or a process that inherited the pipe, keeps it open.
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    bool ended = false;
    while (drain(read_end, result.output) && !ended && GetTickCount64() < deadline) {
        // Once the child has ended, all it wrote is in the pipe: one more drain takes the rest.
        ended = WaitForSingleObject(process, 10) == WAIT_OBJECT_0;
    }
    CloseHandle(read_end);
    if (wait_for_exit) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (!ended && WaitForSingleObject(process, left) != WAIT_OBJECT_0) {
            TerminateProcess(process, 259);
            WaitForSingleObject(process, 5000);
            ADD_FAILURE() << "timed out after " << timeout_ms << " ms: " << command_line;
        }
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        result.exit_code = static_cast<int>(code);
    }
    CloseHandle(process);
    return result;
}

running_process::running_process(const std::string& command_line,
                                 const std::vector<std::pair<std::string, std::string>>& environment)
{
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = libutf8::utf8_to_wide(command_line);
    environment_override env(environment);
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << command_line << ", error " << GetLastError();
        return;
    }
    CloseHandle(pi.hThread);
    f_process = pi.hProcess;
}

running_process::~running_process()
{
    if (f_process != nullptr) {
        if (WaitForSingleObject(f_process, 0) != WAIT_OBJECT_0) {
            kill();
        }
        CloseHandle(f_process);
    }
}

int running_process::wait(unsigned timeout_ms)
{
    if (f_process == nullptr || WaitForSingleObject(f_process, timeout_ms) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(f_process, &code);
    return static_cast<int>(code);
}

void running_process::kill()
{
    if (f_process != nullptr) {
        TerminateProcess(f_process, 9);
        WaitForSingleObject(f_process, 30000);
    }
}

std::string self_path()
{
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    return libutf8::wide_to_utf8(std::wstring(buffer, n));
}

process_result run_self(const std::string& gtest_filter,
                        const std::vector<std::pair<std::string, std::string>>& environment)
{
    auto vars = environment;
    vars.emplace_back("PARCELRY_CHILD_TEST", "1");
    return run_process("\"" + self_path() + "\" --gtest_filter=" + gtest_filter, vars);
}

bool in_child_test()
{
    return std::getenv("PARCELRY_CHILD_TEST") != nullptr;
}

void expect_child_passes(const std::string& test_name,
                         const std::vector<std::pair<std::string, std::string>>& environment)
{
    // A filter that matches no test also exits with 0: the count shows that the test ran.
    const process_result r = run_self(test_name, environment);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}

process_result run_host_shell(const std::string& script, unsigned timeout_ms)
{
    // Wine starts a Linux executable named by its Windows path as a native process, but neither hands
    // it our pipe nor signals its process handle: the script writes its output and then its status to
    // files, and the status file appearing marks its end. timeout(1) ends the script, and what it started
    // in the foreground, on time-out.
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    const std::string stem = libutf8::wide_to_utf8(base) + "parcelry-sh-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(counter++);
    const std::string script_file = stem + ".sh";
    const std::string out_file = stem + ".out";
    const std::string status_file = stem + ".status";
    const std::vector<std::string> files{script_file, out_file, status_file, status_file + ".tmp"};
    write_file(script_file, script);
    const std::string seconds = std::to_string((timeout_ms + 999) / 1000);
    const std::string wrapped = "timeout -k 2 " + seconds + " /bin/sh '" + linux_path(script_file) + "' >'" +
                                linux_path(out_file) + "' 2>&1 </dev/null; echo $? >'" + linux_path(status_file) +
                                ".tmp'; mv '" + linux_path(status_file) + ".tmp' '" + linux_path(status_file) + "'";
    std::string quoted;
    for (char c : wrapped) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    start_linux_program("Z:\\bin\\sh -c \"" + quoted + "\"");
    process_result r;
    const std::wstring wstatus = libutf8::utf8_to_wide(status_file);
    // timeout(1) ends the script in time; the margin covers its kill delay and a loaded machine.
    const ULONGLONG deadline = GetTickCount64() + timeout_ms + 10000;
    while (GetFileAttributesW(wstatus.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount64() >= deadline) {
            ADD_FAILURE() << "the host shell did not finish: " << script;
            remove_files(files);
            return r;
        }
        Sleep(10);
    }
    r.output = read_file(out_file);
    r.exit_code = std::atoi(read_file(status_file).c_str());
    remove_files(files);
    if (r.exit_code == 124 || r.exit_code == 137) {
        ADD_FAILURE() << "the host shell timed out after " << timeout_ms << " ms: " << script << "\n" << r.output;
    }
    return r;
}

std::string linux_path(const std::string& windows_path)
{
    using unix_name_fn = char*(__cdecl*)(const wchar_t*);
    static const auto fn = reinterpret_cast<unix_name_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (fn == nullptr) {
        ADD_FAILURE() << "not running under Wine";
        return windows_path;
    }
    char* unix_name = fn(libutf8::utf8_to_wide(windows_path).c_str());
    if (unix_name == nullptr) {
        ADD_FAILURE() << "no Linux path for " << windows_path;
        return windows_path;
    }
    std::string result = unix_name;
    HeapFree(GetProcessHeap(), 0, unix_name);
    return result;
}

} // namespace test_support
