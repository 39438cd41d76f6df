#include "package_library/database/program_location.h"

#include <windows.h>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/zodu_exception.h"

namespace didize {

namespace {

constexpr DWORD kNameBuffer = 1004;

bool is_bin_folder(const std::string& text)
{
    static const char kBin[] = "\\bin\\";
    for (std::size_t i = 0; i < 5; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kBin[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string program_file_name()
{
    wchar_t buffer[kNameBuffer];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, kNameBuffer);
    if (length == 0 || length >= kNameBuffer) {
        throw didize_exception_invalid("could not determine the path to zodu");
    }
    return libutf8::wide_to_utf8(std::wstring(buffer, length));
}

zodu_filename::uri_filename root_from_program_path(const std::string& program)
{
    const std::size_t last = program.rfind('\\');
    const std::size_t second = last == std::string::npos || last == 0 ? std::string::npos : program.rfind('\\', last - 1);
    if (second == std::string::npos || program.size() - second < 5 || !is_bin_folder(program.substr(second, 5))) {
        throw didize_exception_invalid("zodu does not seem to be installed under /bin");
    }
    // A "bin" folder right below a drive keeps the drive's backslash: C:\bin\x.exe gives C:\.
    const bool drive_root = second == 2 && program[1] == ':';
    return zodu_filename::uri_filename(program.substr(0, drive_root ? 3 : second));
}

} // namespace didize
