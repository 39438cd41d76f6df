// The process-wide temporary directory ".../zodu-PID", removed with its content when the process ends.
#include "package_library/foundation/uri_filename.h"

#include <windows.h>

#include <string>

#include "package_library/foundation/libutf8.h"

namespace zodu_filename {

namespace {

std::wstring environment_value(const wchar_t* name)
{
    // Without a buffer the call returns the size including the final NUL, or 0 when the variable
    // is not set; a value of 4 characters gives 5.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::wstring();
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    // On success the second call returns the length without the NUL, 4 in that example, so the cut
    // drops it. If the value grew between the two calls, the returned size is not below the
    // buffer's and the result becomes empty.
    value.resize(length < size ? length : 0);
    return value;
}

// Owns the base and removes it at exit; a failure there is ignored, the process must end normally.
class temporary_base {
public:
    ~temporary_base()
    {
        // Before a successful get() f_base is still the empty name, so there is nothing to remove.
        if (f_computed) {
            try {
                f_base.os_unlink_rf(false);
            } catch (...) {
            }
        }
    }

    const uri_filename& get()
    {
        if (!f_computed) {
            std::wstring folder = environment_value(L"TEMP");
            if (folder.empty()) {
                folder = environment_value(L"TMP");
            }
            if (folder.empty()) {
                folder = L"C:\\WINDOWS\\Temp";
            }
            // f_computed is set last, so a throw here or in the join lets the next call start
            // again.
            const uri_filename real = uri_filename(libutf8::wide_to_utf8(folder)).resolved_path();
            f_base = real.joined_with("zodu-" + std::to_string(GetCurrentProcessId()));
            f_computed = true;
        }
        return f_base;
    }

private:
    bool f_computed = false;
    uri_filename f_base;
};

temporary_base& base()
{
    static temporary_base instance;
    return instance;
}

} // namespace

uri_filename uri_filename::temp_directory(const std::string& sub_directory, bool create)
{
    const uri_filename result = sub_directory.empty() ? base().get() : base().get().joined_with(sub_directory);
    if (create) {
        result.mkdir_p(0700);
    }
    return result;
}

} // namespace zodu_filename
