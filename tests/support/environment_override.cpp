/*
 * Saves each variable's old value just before changing it, and puts the values back on
 * destruction.
 */
#include "tests/support/environment_override.h"

#include <windows.h>

#include "package_library/foundation/libutf8.h"

namespace test_support {

environment_override::environment_override(const std::vector<std::pair<std::string, std::string>>& vars)
{
    for (const auto& [name, value] : vars) {
        const std::wstring wname = libutf8::utf8_to_wide(name);
        wchar_t buffer[32768];
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), buffer, 32768);
        f_saved.push_back({wname, n > 0 && n < 32768, std::wstring(buffer, n < 32768 ? n : 0)});
        SetEnvironmentVariableW(wname.c_str(), value.empty() ? nullptr : libutf8::utf8_to_wide(value).c_str());
    }
}

environment_override::~environment_override()
{
    // Reverse order matters when a name was given twice: its second entry saved the first
    // override, so the original value must be written last.
    for (auto it = f_saved.rbegin(); it != f_saved.rend(); ++it) {
        SetEnvironmentVariableW(it->name.c_str(), it->had ? it->value.c_str() : nullptr);
    }
}

} // namespace test_support
