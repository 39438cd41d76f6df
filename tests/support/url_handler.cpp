#include "tests/support/url_handler.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>

#include "package_library/foundation/libutf8.h"

namespace test_support {

namespace {

std::wstring command_key(const std::wstring& scheme)
{
    return scheme + L"\\shell\\open\\command";
}

bool read_default(const std::wstring& key, std::wstring& value)
{
    wchar_t buffer[2048];
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return false;
    }
    value = buffer;
    return true;
}

void write_default(const std::wstring& key, const std::wstring& value)
{
    HKEY handle;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
}

} // namespace

url_handler::url_handler(const std::string& log_path, bool html_files) : f_log(log_path)
{
    const char* build = std::getenv("PARCELRY_BUILD_DIR");
    const std::wstring stub =
        libutf8::utf8_to_wide(std::string(build != nullptr ? build : ".") + "/tests/url_logging_stub.exe");
    SetEnvironmentVariableW(L"PARCELRY_URL_LOG", libutf8::utf8_to_wide(log_path).c_str());
    auto replace = [this](const std::wstring& key, const std::wstring& value) {
        saved s{key, false, L""};
        s.had = read_default(key, s.value);
        f_saved.push_back(s);
        write_default(key, value);
    };
    for (const wchar_t* scheme : {L"http", L"https"}) {
        replace(command_key(scheme), L"\"" + stub + L"\" \"%1\"");
    }
    if (html_files) {
        replace(L".html", L"Parcelry.TestPage");
        replace(command_key(L"Parcelry.TestPage"), L"\"" + stub + L"\" \"%1\"");
    }
}

url_handler::~url_handler()
{
    // Given back in the reverse order, so a key written twice ends as it was found.
    for (auto s = f_saved.rbegin(); s != f_saved.rend(); ++s) {
        if (s->had) {
            write_default(s->key, s->value);
        } else {
            RegDeleteKeyW(HKEY_CLASSES_ROOT, s->key.c_str());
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
