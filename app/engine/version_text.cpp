/*
 * Builds the detail text that a package row shows. vkMakeVersionText picks one of three string
 * table patterns, converts its UTF-8 arguments to UTF-16, lets FormatMessageW insert them and
 * converts the result back. For an installed package it first calls vkFormatPackageDate, which
 * parses the date, gets the month from vkMonthFromName and asks Windows for the user's form.
 * Returned texts are heap blocks of the caller, released with vkFree.
 */
#include "app/engine/version_text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/core/core_memory.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"

namespace
{

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The day, month and year in the user's locale into text; false when the locale cannot format them.
bool format_locale_date(int day, int month, int year, int languageIndex, wchar_t *text, int count)
{
    SYSTEMTIME when = {};
    when.wYear = static_cast<WORD>(year);
    when.wMonth = static_cast<WORD>(month);
    when.wDay = static_cast<WORD>(day);
    const bool chinese = languageIndex == kVxEnvironment_Chinese;
    // Windows takes date flags only without a format picture, so one of the two is always empty:
    // the long date goes with a null picture, the picture with flags 0.
    return GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, chinese ? DATE_LONGDATE : 0, &when,
                           chinese ? nullptr : L"MMM dd, yyyy", text, count, nullptr) > 0;
}

} // namespace

int vkMonthFromName(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    for (int i = 0; i < 12; ++i) {
        if (std::strcmp(name, kMonths[i]) == 0) {
            return i + 1;
        }
    }
    return 0;
}

char *vkFormatPackageDate(const char *date, int languageIndex)
{
    if (date == nullptr) {
        return nullptr;
    }
    char weekday[4] = {};
    char monthName[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
    // The width 3 leaves room for the terminator in the four-byte buffers. All eight values must
    // be read: a zone such as "-0500" stops at the literal plus with seven, and the text is
    // returned as a copy. Time and zone only prove the form; the day is not shifted to local time.
    if (std::sscanf(date, "%3s, %2d %3s %4d %2d:%2d:%2d +%4d", weekday, &day, monthName, &year, &hour, &minute, &second,
                    &zone) != 8) {
        return vkDuplicateString(date);
    }
    const int month = vkMonthFromName(monthName);
    wchar_t text[256];
    if (month != 0 && format_locale_date(day, month, year, languageIndex, text, 256)) {
        return vkUTF16ToUTF8(text);
    }
    char fallback[64];
    // Also reached with an unknown month, which is kept as written: "Xyz", 2 and 2024 give "Xyz 2,
    // 2024".
    std::snprintf(fallback, sizeof(fallback), "%s %d, %d", monthName, day, year);
    return vkDuplicateString(fallback);
}

char *vkMakeVersionText(const char *version, const char *date, const char *vendor, const char *update,
                        int languageIndex)
{
    if (version == nullptr) {
        return nullptr;
    }
    // An update version takes precedence over the date, so the date is formatted only when it will
    // be shown.
    char *formatted = update == nullptr && date != nullptr ? vkFormatPackageDate(date, languageIndex) : nullptr;
    VkWideText wideVendor(vendor != nullptr ? vendor : "");
    VkWideText wideVersion(version);
    VkWideText wideThird(update != nullptr ? update : formatted);
    vkFree(formatted);
    const int id = update != nullptr ? kVersionText_Update
                   : date != nullptr ? kVersionText_Installed
                                     : kVersionText_Plain;
    // The third text may be missing only for the plain pattern; an empty string then takes its
    // place in the inserts.
    if (wideVendor.get() == nullptr || wideVersion.get() == nullptr ||
        (id != kVersionText_Plain && wideThird.get() == nullptr)) {
        return nullptr;
    }
    // The string table's text formatted as VxEnvironment::GetStringW formats it, in buffers on the stack: a
    // collection makes one text per row, and tens of thousands of heap blocks of this size were slow under
    // Wine once the heap held a large index.
    wchar_t pattern[kVersionText_Size] = {};
    if (LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), pattern, static_cast<int>(kVersionText_Size)) <=
        0) {
        return nullptr;
    }
    const DWORD_PTR inserts[3] = {reinterpret_cast<DWORD_PTR>(wideVendor.get()),
                                  reinterpret_cast<DWORD_PTR>(wideVersion.get()),
                                  reinterpret_cast<DWORD_PTR>(wideThird.get() != nullptr ? wideThird.get() : L"")};
    wchar_t text[kVersionText_Size];
    // The inserts are numbered from 1: vendor, version, third text. A result that does not fit the
    // buffer makes the call return 0, so the caller gets null and not a cut text.
    const DWORD written = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, pattern, 0, 0,
                                         text, static_cast<DWORD>(kVersionText_Size),
                                         reinterpret_cast<va_list *>(const_cast<DWORD_PTR *>(inserts)));
    return written > 0 ? vkUTF16ToUTF8(text) : nullptr;
}
