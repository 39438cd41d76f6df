// The system's upper-case map of file names, read once into a table of every UTF-16 unit.
#include "package_library/foundation/windows_name_key.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/libutf8.h"

namespace zodu_filename {

namespace {

// The invariant locale without linguistic casing maps as the file system does, unit for unit (no unit
// grows into two). Surrogates are left alone, as the system's comparison leaves them.
std::vector<wchar_t> read_upper_case_map()
{
    std::vector<wchar_t> units(0x10000);
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
        units[unit] = static_cast<wchar_t>(unit);
    }
    std::vector<wchar_t> mapped(units.size());
    const int below = 0xD800;
    const int above = 0xE000;
    const bool low = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units.data() + 1, below - 1,
                                   mapped.data() + 1, below - 1, nullptr, nullptr, 0) == below - 1;
    const bool high = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units.data() + above, 0x10000 - above,
                                    mapped.data() + above, 0x10000 - above, nullptr, nullptr, 0) == 0x10000 - above;
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
        const bool surrogate = unit >= static_cast<std::size_t>(below) && unit < static_cast<std::size_t>(above);
        if (unit == 0 || surrogate || !(unit < static_cast<std::size_t>(below) ? low : high)) {
            mapped[unit] = units[unit];
        }
    }
    return mapped;
}

const std::vector<wchar_t>& upper_case_map()
{
    static const std::vector<wchar_t> map = read_upper_case_map();
    return map;
}

bool is_ascii(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string windows_name_key(const std::string& name)
{
    if (is_ascii(name)) {
        return characters::to_lower(name);
    }
    const std::vector<wchar_t>& map = upper_case_map();
    std::wstring wide = libutf8::utf8_to_wide(name);
    for (wchar_t& unit : wide) {
        const wchar_t upper = map[static_cast<std::uint16_t>(unit)];
        unit = upper < 0x80 ? static_cast<wchar_t>(characters::to_lower(static_cast<char>(upper))) : upper;
    }
    return libutf8::wide_to_utf8(wide);
}

} // namespace zodu_filename
