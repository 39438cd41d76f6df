// The detail text of a package row: vendor, version, update version or the formatted install date.
#pragma once

#include <cstddef>

// UTF-16 characters of a formatted detail text.
constexpr std::size_t kVersionText_Size = 1024;

// 1 to 12 for "Jan" to "Dec" (case as written), 0 for anything else or null.
int vkMonthFromName(const char *name);
// A new text: a date of the library's form "Wed, 02 Oct 2024 13:14:15 +0000" as the user's locale
// writes it (the long date for languageIndex 2, else "MMM dd, yyyy"; "Oct 2, 2024" when the locale
// cannot); any other date text unchanged. Null for null.
char *vkFormatPackageDate(const char *date, int languageIndex);
// A new detail text (string 132 with update, else 130 with date, else 131; a null vendor is inserted as
// empty) in the user's language; null for a null version or when the string cannot be formatted.
char *vkMakeVersionText(const char *version, const char *date, const char *vendor, const char *update,
                        int languageIndex);
