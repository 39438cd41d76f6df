#include "app/engine/version_text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"

namespace
{

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The day, month and year in the user's locale into text; false when the locale cannot format them.
bool format_locale_date(int day, int month, int year, int languageIndex, wchar_t *text, int count)
{
    SYSTEMTIME when = {};
    when.wYear = static_cast<WORD>(year);
    when.wMonth = static_cast<WORD>(month);
    when.wDay = static_cast<WORD>(day);
    const bool chinese = languageIndex == kVxEnvironment_Chinese;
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
    if (std::sscanf(date, "%3s, %2d %3s %4d %2d:%2d:%2d +%4d", weekday, &day, monthName, &year, &hour, &minute,
                    &second, &zone) != 8) {
        return vkDuplicateString(date);
    }
    const int month = vkMonthFromName(monthName);
    wchar_t text[256];
    if (month != 0 && format_locale_date(day, month, year, languageIndex, text, 256)) {
        return vkUTF16ToUTF8(text);
    }
    char fallback[64];
    std::snprintf(fallback, sizeof(fallback), "%s %d, %d", monthName, day, year);
    return vkDuplicateString(fallback);
}

char *vkMakeVersionText(const char *version, const char *date, const char *vendor, const char *update,
                        int languageIndex)
{
    if (version == nullptr) {
        return nullptr;
    }
    VkWideText wideVendor(vendor != nullptr ? vendor : "");
    VkWideText wideVersion(version);
    if (wideVendor.get() == nullptr || wideVersion.get() == nullptr) {
        return nullptr;
    }
    wchar_t text[kVersionText_Size];
    int written = 0;
    if (update != nullptr) {
        VkWideText wideUpdate(update);
        written = wideUpdate.get() == nullptr ? 0
                                              : VxEnvironment::GetStringW(kVersionText_Update, text, sizeof(text),
                                                                          wideVendor.get(), wideVersion.get(),
                                                                          wideUpdate.get());
    } else if (date != nullptr) {
        char *formatted = vkFormatPackageDate(date, languageIndex);
        VkWideText wideDate(formatted);
        vkFree(formatted);
        written = wideDate.get() == nullptr ? 0
                                            : VxEnvironment::GetStringW(kVersionText_Installed, text, sizeof(text),
                                                                        wideVendor.get(), wideVersion.get(),
                                                                        wideDate.get());
    } else {
        written = VxEnvironment::GetStringW(kVersionText_Plain, text, sizeof(text), wideVendor.get(),
                                            wideVersion.get());
    }
    return written > 0 ? vkUTF16ToUTF8(text) : nullptr;
}
