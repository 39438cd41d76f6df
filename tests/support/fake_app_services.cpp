#include "tests/support/fake_app_services.h"

#include <algorithm>
#include <cstring>

#include "app/core/core_memory.h"
#include "package_library/foundation/libutf8.h"

namespace test_support {

namespace {

char* new_text(const std::string& text)
{
    return vkDuplicateString(text.c_str());
}

std::string module_path()
{
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    return libutf8::wide_to_utf8(std::wstring(buffer, n));
}

} // namespace

fake_app_services::fake_app_services(bool command_line_mode) : f_command_line_mode(command_line_mode)
{
    f_temp_path = f_temp.path() + "\\";
    std::replace(f_temp_path.begin(), f_temp_path.end(), '/', '\\');
    // Registered last, when the temporary path is ready to be asked for.
    vkSetAppServices(this);
}

fake_app_services::~fake_app_services()
{
    if (vkGetAppServices() == this) {
        vkSetAppServices(nullptr);
    }
}

char* fake_app_services::MakeTempPath(const char* name)
{
    return name == nullptr ? nullptr : new_text(f_temp_path + name);
}

char* fake_app_services::GetModulePath()
{
    return new_text(module_path());
}

char* fake_app_services::GetModuleDirectory()
{
    if (!f_module_directory.empty()) {
        return new_text(f_module_directory);
    }
    const std::string path = module_path();
    const std::size_t last = path.rfind('\\');
    // Keeps the final backslash: "C:\t\a.exe" gives "C:\t\".
    return last == std::string::npos ? nullptr : new_text(path.substr(0, last + 1));
}

char* fake_app_services::GetAppRegistryPath()
{
    return f_registry_path.empty() ? nullptr : new_text(f_registry_path);
}

int fake_app_services::MessageBoxUTF8(HWND, const char* text, const char* caption, UINT flags)
{
    f_boxes.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", flags});
    return f_answer;
}

void fake_app_services::SetCommandLine(const char* text)
{
    // Null clears both text and pending flag; an empty string still counts as a command line and
    // is pending.
    f_has_command_line = text != nullptr;
    f_command_line = text != nullptr ? text : "";
    f_pending = text != nullptr;
}

fake_ui_services::fake_ui_services()
{
    vkSetUIServices(this);
    vkSetViewHost(this);
}

fake_ui_services::~fake_ui_services()
{
    if (vkGetUIServices() == this) {
        vkSetUIServices(nullptr);
    }
    if (vkGetViewHost() == this) {
        vkSetViewHost(nullptr);
    }
}

char* fake_ui_services::SourceLineToURL(const char* sourceLine)
{
    if (sourceLine == nullptr || std::strlen(sourceLine) < 5) {
        return nullptr;
    }
    // Five characters are dropped whatever they are, so a text of exactly five gives an empty URL,
    // not null. "zodu pool\get app x" becomes "pool/get app x", then "pool/get/app x", then
    // "pool/get/appx". Without any slash the blanks stay.
    std::string url = sourceLine + 5;
    std::replace(url.begin(), url.end(), '\\', '/');
    const std::size_t last = url.rfind('/');
    if (last != std::string::npos) {
        const std::size_t first_blank = url.find(' ', last);
        if (first_blank != std::string::npos) {
            url[first_blank] = '/';
            const std::size_t next_blank = url.find(' ', first_blank);
            if (next_blank != std::string::npos) {
                url.erase(next_blank, 1);
            }
        }
    }
    return new_text(url);
}

} // namespace test_support
