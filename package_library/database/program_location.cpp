/*
 * Finds the running program's path and derives the installation root from it by cutting the text
 * at its "\bin\" folder, with a didize_exception_invalid when either step fails.
 */
#include "package_library/database/program_location.h"

#include <windows.h>

#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/zodu_exception.h"

namespace didize {

namespace {

constexpr DWORD kNameBuffer = 1004;

} // namespace

std::string program_file_name()
{
    wchar_t buffer[kNameBuffer];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, kNameBuffer);
    // GetModuleFileNameW returns the buffer size when it had to cut the path, so a length of 1004
    // means a truncated name and not a full one.
    if (length == 0 || length >= kNameBuffer) {
        throw didize_exception_invalid("could not determine the path to zodu");
    }
    return libutf8::wide_to_utf8(std::wstring(buffer, length));
}

zodu_filename::uri_filename root_from_program_path(const std::string& program)
{
    const std::size_t last = program.rfind('\\');
    // With last at 0, last - 1 would wrap round and search the whole text again.
    const std::size_t second =
        last == std::string::npos || last == 0 ? std::string::npos : program.rfind('\\', last - 1);
    // "C:\zodu\BIN\p.exe" has its second-last backslash at 7; the five characters from there fold
    // to "\bin\", and the root becomes "C:\zodu".
    if (second == std::string::npos || program.size() - second < 5 ||
        zodu_filename::characters::to_lower(program.substr(second, 5)) != "\\bin\\") {
        throw didize_exception_invalid("zodu does not seem to be installed under /bin");
    }
    // A "bin" folder right below a drive keeps the drive's backslash: C:\bin\x.exe gives C:\.
    const bool drive_root = second == 2 && program[1] == ':';
    return zodu_filename::uri_filename(program.substr(0, drive_root ? 3 : second));
}

} // namespace didize
