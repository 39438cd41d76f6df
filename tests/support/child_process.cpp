#include "tests/support/child_process.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace test_support {

namespace {

// Sets the variables for the child and gives back their previous values.
class environment_override {
public:
    explicit environment_override(const std::vector<std::pair<std::string, std::string>>& vars)
    {
        for (const auto& [name, value] : vars) {
            const std::wstring wname = libutf8::utf8_to_wide(name);
            wchar_t buffer[32768];
            const DWORD n = GetEnvironmentVariableW(wname.c_str(), buffer, 32768);
            f_saved.push_back({wname, n > 0 && n < 32768, std::wstring(buffer, n < 32768 ? n : 0)});
            SetEnvironmentVariableW(wname.c_str(), value.empty() ? nullptr : libutf8::utf8_to_wide(value).c_str());
        }
    }
    ~environment_override()
    {
        for (auto it = f_saved.rbegin(); it != f_saved.rend(); ++it) {
            SetEnvironmentVariableW(it->name.c_str(), it->had ? it->value.c_str() : nullptr);
        }
    }

private:
    struct saved {
        std::wstring name;
        bool had;
        std::wstring value;
    };
    std::vector<saved> f_saved;
};

} // namespace

process_result run_process(const std::string& command_line,
                           const std::vector<std::pair<std::string, std::string>>& environment, unsigned timeout_ms,
                           bool wait_for_exit)
{
    process_result result;
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) {
        ADD_FAILURE() << "CreatePipe failed";
        return result;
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
        return result;
    }
    char buffer[4096];
    DWORD got;
    while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        result.output.append(buffer, got);
    }
    CloseHandle(read_end);
    if (!wait_for_exit) {
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return result;
    }
    if (WaitForSingleObject(pi.hProcess, timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 259);
        ADD_FAILURE() << "timed out: " << command_line;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.exit_code = static_cast<int>(code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return result;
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

bool in_child_test() { return std::getenv("PARCELRY_CHILD_TEST") != nullptr; }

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
    // files, and the status file appearing marks its end.
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    const std::string stem = libutf8::wide_to_utf8(base) + "parcelry-sh-" + std::to_string(GetCurrentProcessId())
                             + "-" + std::to_string(counter++);
    const std::string out_file = stem + ".out";
    const std::string status_file = stem + ".status";
    const std::string wrapped = "(" + script + ") >'" + linux_path(out_file) + "' 2>&1; echo $? >'"
                                + linux_path(status_file) + ".tmp'; mv '" + linux_path(status_file) + ".tmp' '"
                                + linux_path(status_file) + "'";
    std::string quoted;
    for (char c : wrapped) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    process_result r = run_process("Z:\\bin\\sh -c \"" + quoted + "\"", {}, timeout_ms, false);
    const std::wstring wstatus = libutf8::utf8_to_wide(status_file);
    for (unsigned waited = 0; GetFileAttributesW(wstatus.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 10) {
        if (waited >= timeout_ms) {
            ADD_FAILURE() << "the host shell did not finish: " << script;
            return r;
        }
        Sleep(10);
    }
    r.output = read_file(out_file);
    r.exit_code = std::atoi(read_file(status_file).c_str());
    DeleteFileW(libutf8::utf8_to_wide(out_file).c_str());
    DeleteFileW(wstatus.c_str());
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
