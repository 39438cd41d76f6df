#include "tests/support/url_handler.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>

#include "package_library/foundation/libutf8.h"

namespace test_support
{

namespace
{

std::wstring command_key(const std::wstring &scheme)
{
    return scheme + L"\\shell\\open\\command";
}

bool read_default(const std::wstring &key, std::wstring &value)
{
    wchar_t buffer[2048];
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return false;
    }
    value = buffer;
    return true;
}

void write_default(const std::wstring &key, const std::wstring &value)
{
    HKEY handle;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
}

} // namespace

url_handler::url_handler(const std::string &log_path) : f_log(log_path)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    const std::wstring stub =
        libutf8::utf8_to_wide(std::string(build != nullptr ? build : ".") + "/tests/url_logging_stub.exe");
    SetEnvironmentVariableW(L"PARCELRY_URL_LOG", libutf8::utf8_to_wide(log_path).c_str());
    for (const wchar_t *scheme : {L"http", L"https"}) {
        saved s{scheme, false, L""};
        s.had = read_default(command_key(scheme), s.command);
        f_saved.push_back(s);
        write_default(command_key(scheme), L"\"" + stub + L"\" \"%1\"");
    }
}

url_handler::~url_handler()
{
    for (const saved &s : f_saved) {
        if (s.had) {
            write_default(command_key(s.scheme), s.command);
        } else {
            RegDeleteKeyW(HKEY_CLASSES_ROOT, command_key(s.scheme).c_str());
        }
    }
    SetEnvironmentVariableW(L"PARCELRY_URL_LOG", nullptr);
}

std::vector<std::string> url_handler::addresses() const
{
    std::ifstream in(f_log, std::ios::binary);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
        found.push_back(line);
    }
    return found;
}

} // namespace test_support
