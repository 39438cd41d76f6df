// The Windows Script Host file of one script run: written wide, started hidden, waited for.
#include "package_library/database/script_host.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <exception>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/uri_filename.h"

namespace didize {

namespace {

// A VBScript string expression of ASCII only: printable ASCII in literals (double quotes doubled),
// every other UTF-16 unit as ChrW(n), so the host reads the same text whatever its code page.
std::string vbscript_literal(const std::string& text)
{
    std::string result;
    bool in_literal = false;
    for (const wchar_t unit : libutf8::utf8_to_wide(text)) {
        if (unit >= 0x20 && unit < 0x7F) {
            if (!in_literal) {
                result += result.empty() ? "\"" : " & \"";
                in_literal = true;
            }
            result += static_cast<char>(unit);
            if (unit == L'"') {
                result += '"';
            }
            continue;
        }
        if (in_literal) {
            result += '"';
            in_literal = false;
        }
        result += (result.empty() ? "ChrW(" : " & ChrW(") + std::to_string(static_cast<unsigned>(unit)) + ")";
    }
    if (result.empty()) {
        return "\"\"";
    }
    return in_literal ? result + "\"" : result;
}

std::string windows_error_text(const char* what)
{
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// Writes the (ASCII) text; false (with the reason) on a failed or short write.
bool write_host_file(const std::wstring& path, const std::string& text, std::string& failure)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        failure = windows_error_text("could not create the script host file");
        SetLastError(error);
        return false;
    }
    const DWORD size = static_cast<DWORD>(text.size());
    DWORD written = 0;
    const bool complete = WriteFile(file, text.data(), size, &written, nullptr) && written == size;
    if (!complete) {
        failure = windows_error_text("could not write the script host file");
    }
    if (!CloseHandle(file) && complete) {
        failure = windows_error_text("could not close the script host file");
        return false;
    }
    return complete;
}

std::wstring script_host_program()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::wstring();
    }
    return std::wstring(folder, length) + L"\\wscript.exe";
}

// Starts the host on the file in batch mode (no message box for a script error) and waits for it.
bool start_and_wait(const std::wstring& host_file, script_host_result& result)
{
    const std::wstring program = script_host_program();
    if (program.empty()) {
        result.failure = windows_error_text("could not find the system folder");
        return false;
    }
    const std::wstring parameters = L"//B //Nologo \"" + host_file + L"\"";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
        result.failure = windows_error_text("could not start the script host");
        return false;
    }
    DWORD code = 0;
    const bool waited = WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0;
    const bool read = waited && GetExitCodeProcess(info.hProcess, &code);
    if (!read) {
        result.failure = windows_error_text("could not read the exit code of the script host");
    }
    CloseHandle(info.hProcess);
    result.exit_code = code;
    return read;
}

// A folder of its own per run, so neither another process nor another database of this one meets the file.
zodu_filename::uri_filename fresh_host_folder()
{
    static std::atomic<unsigned> counter{0};
    return zodu_filename::uri_filename::temp_directory("script-" + std::to_string(++counter), true);
}

} // namespace

std::string script_host_text(const std::string& quoted_script, const std::string& arguments)
{
    return "On Error Resume Next\n"
           "Dim WinScriptHost\n"
           "Set WinScriptHost = CreateObject(\"WScript.Shell\")\n"
           "errorCode = WinScriptHost.Run( " +
           vbscript_literal(quoted_script + " ") + " & " + vbscript_literal(arguments) +
           ", 0, 1 )\n"
           "If Err.Number <> 0 Then errorCode = -1\n"
           "Set WinScriptHost = Nothing\n"
           "WScript.Quit(errorCode)\n";
}

script_host_result run_script_host(const std::string& host_text)
{
    script_host_result result;
    try {
        // A folder left by an ended process of the same id keeps its file: take the next folder then.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const zodu_filename::uri_filename folder = fresh_host_folder();
            zodu_filename::uri_filename file = folder.joined_with("zoduScript.vbs");
            const std::wstring path = file.os_filename().native_text();
            if (path.empty()) {
                result.failure = "the temporary folder is not known";
                return result;
            }
            if (write_host_file(path, host_text, result.failure)) {
                result.ran = start_and_wait(path, result);
                DeleteFileW(path.c_str());
                RemoveDirectoryW(folder.os_filename().native_text().c_str());
                return result;
            }
            if (GetLastError() != ERROR_FILE_EXISTS) {
                DeleteFileW(path.c_str());
                RemoveDirectoryW(folder.os_filename().native_text().c_str());
                return result;
            }
        }
    } catch (const std::exception& e) {
        result.ran = false;
        result.failure = e.what();
    }
    return result;
}

} // namespace didize
