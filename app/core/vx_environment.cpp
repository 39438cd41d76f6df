/*
 * Turns string-table ids into formatted texts and answers questions about the user's language.
 * GetString and GetStringW both go through format_w, which loads the template, formats it in
 * per-thread buffers and copies out only a complete result. GetString adds a conversion to UTF-8
 * in one of two shared slots, which init must allocate first and cleanup frees. The size and
 * duration functions pick a unit and its text id, then leave the wording to GetStringW, so they
 * need no init.
 */
#include "app/core/vx_environment.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/native_text.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"

namespace
{

// Each wide slot takes a formatted text and the text slot of the same index its UTF-8 form.
// gNextSlot is the pair that the next GetString overwrites; no lock guards any of this.
wchar_t *gWideSlots[2] = {};
char *gTextSlots[2] = {};
int gNextSlot = 0;
char *gLocaleName = nullptr;
int gLanguageIndex = 0;
// Set only after a match in the language table, so that a failed lookup is not remembered as
// English.
bool gLanguageFound = false;

// Loads the text of id into buffer (count characters, ended by its terminator): false when there is none.
bool load_text(int id, wchar_t *buffer, std::size_t count)
{
    buffer[0] = L'\0';
    // LoadStringW answers 0 for a missing id and for an empty text alike, so both count as no
    // text.
    return LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), buffer, static_cast<int>(count)) > 0;
}

// FormatMessage of the template with the inserts into buffer (count characters): the characters written,
// 0 when it failed or did not fit.
int format_text(const wchar_t *text, wchar_t *buffer, std::size_t count, va_list *inserts)
{
    // Without FORMAT_MESSAGE_ARGUMENT_ARRAY the inserts are read as a va_list, so the type of each
    // argument must match what the template asks for.
    return static_cast<int>(
        FormatMessageW(FORMAT_MESSAGE_FROM_STRING, text, 0, 0, buffer, static_cast<DWORD>(count), inserts));
}

int format_w(int id, wchar_t *buffer, std::size_t bufferBytes, va_list *inserts)
{
    // Whole characters only: an odd last byte of the buffer is left out.
    const std::size_t count = bufferBytes / sizeof(wchar_t);
    if (buffer == nullptr || count == 0) {
        return 0;
    }
    // The text and its formatted form go through buffers kept per thread: a list of thousands of rows
    // asks for several texts per row, and two fresh blocks of the slot size for each cost more than the
    // formatting (Wine's heap searches its free blocks of that size).
    thread_local std::vector<wchar_t> scratch;
    thread_local std::vector<wchar_t> result;
    // Both vectors grow together and never shrink, so the size of scratch speaks for result too.
    // They may be longer than this request, which is why count, not their size, is passed on as
    // the limit.
    if (scratch.size() < count) {
        scratch.resize(count);
        result.resize(count);
    }
    int written = 0;
    if (load_text(id, scratch.data(), count)) {
        // A failed format may have written part of the text: the caller's buffer sees only a whole one.
        result[0] = L'\0';
        written = format_text(scratch.data(), result.data(), count, inserts);
        if (written > 0) {
            // The extra character is the terminator, which FormatMessageW leaves out of its count.
            std::wmemcpy(buffer, result.data(), static_cast<std::size_t>(written) + 1);
        }
    }
    return written;
}

// The ISO 639 (or, with country, ISO 3166) name of the user's default locale; false when it cannot be had.
bool locale_info(LCTYPE type, char *buffer, std::size_t size)
{
    wchar_t wide[9] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, wide, 9) <= 0) {
        return false;
    }
    return WideToUTF8(wide, buffer, size) != nullptr;
}

char *make_locale_name()
{
    char language[32] = {};
    char country[32] = {};
    char name[80] = {};
    if (locale_info(LOCALE_SISO639LANGNAME, language, sizeof(language)) &&
        locale_info(LOCALE_SISO3166CTRYNAME, country, sizeof(country))) {
        std::snprintf(name, sizeof(name), "%s-%s", language, country);
    }
    // Any other name becomes "en-US": "de-DE", "zh-TW", and also the empty name left when either
    // lookup failed.
    if (std::strcmp(name, "en-US") != 0 && std::strcmp(name, "zh-CN") != 0) {
        std::strcpy(name, "en-US");
    }
    return vkDuplicateString(name);
}

} // namespace

namespace VxEnvironment
{

bool init()
{
    SetThreadUILanguage(static_cast<LANGID>(GetUserDefaultLangID() & 0xfff));
    // Frees what an earlier init allocated, so that a repeated call does not leak it.
    cleanup();
    for (int i = 0; i < 2; ++i) {
        gWideSlots[i] = static_cast<wchar_t *>(vkAllocateZeroed(kVxEnvironment_SlotSize * sizeof(wchar_t)));
        gTextSlots[i] = static_cast<char *>(vkAllocateZeroed(kVxEnvironment_SlotSize));
    }
    gNextSlot = 0;
    gLocaleName = make_locale_name();
    // All four slots or none: GetString tests only gWideSlots[0], so a partial set must not stay
    // behind. A missing locale name is no failure, as GetLocaleName makes it on demand.
    if (gWideSlots[0] == nullptr || gWideSlots[1] == nullptr || gTextSlots[0] == nullptr || gTextSlots[1] == nullptr) {
        cleanup();
        return false;
    }
    return true;
}

void cleanup()
{
    for (int i = 0; i < 2; ++i) {
        vkFree(gWideSlots[i]);
        vkFree(gTextSlots[i]);
        // The null pointers tell GetString that there are no slots, and keep a second cleanup from
        // freeing the blocks twice.
        gWideSlots[i] = nullptr;
        gTextSlots[i] = nullptr;
    }
    vkFree(gLocaleName);
    gLocaleName = nullptr;
}

const char *GetString(int id, ...)
{
    if (gWideSlots[0] == nullptr) {
        return nullptr;
    }
    wchar_t *wide = gWideSlots[gNextSlot];
    char *text = gTextSlots[gNextSlot];
    gNextSlot = 1 - gNextSlot;
    // format_w leaves the buffer alone when it fails; without this the slot would still hold the
    // text of an earlier call.
    wide[0] = L'\0';
    va_list inserts;
    va_start(inserts, id);
    format_w(id, wide, kVxEnvironment_SlotSize * sizeof(wchar_t), &inserts);
    va_end(inserts);
    vkUTF16ToUTF8Buffer(wide, text, kVxEnvironment_SlotSize);
    return text;
}

int GetStringW(int id, wchar_t *buffer, std::size_t bufferBytes, ...)
{
    va_list inserts;
    va_start(inserts, bufferBytes);
    const int written = format_w(id, buffer, bufferBytes, &inserts);
    va_end(inserts);
    return written;
}

void FormatByteSize(std::int64_t bytes, wchar_t *buffer, std::size_t bufferBytes)
{
    if (buffer == nullptr || bufferBytes < sizeof(wchar_t)) {
        return;
    }
    struct unit {
        double size;
        int id;
    };
    // Largest first, because the first unit that fits wins: 1500000 passes over 1e12 and 1e9, is
    // divided by 1e6 and gives "1.50" with id 180. Values below 1000, negative ones included, stay
    // in bytes. The unit is chosen before rounding, so 999999 gives "1000.00" with id 179.
    static const unit units[] = {{1e12, 182}, {1e9, 181}, {1e6, 180}, {1e3, 179}};
    double value = static_cast<double>(bytes);
    int id = kVxEnvironment_Bytes;
    for (const unit &u : units) {
        if (value >= u.size) {
            value /= u.size;
            id = u.id;
            break;
        }
    }
    wchar_t number[64];
    // FormatMessageW has no floating-point inserts, so the number goes in as a finished string.
    std::swprintf(number, 64, L"%0.2f", value);
    GetStringW(id, buffer, bufferBytes, number);
}

void FormatDuration(std::uint32_t seconds, wchar_t *buffer, std::size_t bufferBytes, bool approximate)
{
    if (buffer == nullptr || bufferBytes < sizeof(wchar_t)) {
        return;
    }
    // Clamped so that the cast cannot turn negative. Days are divided from the unclamped value:
    // 4294967295 seconds give 49710 days.
    const int s = static_cast<int>(seconds > 0x7fffffffu ? 0x7fffffffu : seconds);
    if (seconds >= 86400) {
        const int n = static_cast<int>(seconds / 86400);
        GetStringW(n == 1 ? kVxEnvironment_Day : kVxEnvironment_Days, buffer, bufferBytes, n);
    } else if (seconds >= 3600) {
        // Units are cut, not rounded: 7199 seconds give n = 1 and the singular text. In the same
        // way 119 seconds are about a minute and 120 are 2 minutes.
        const int n = s / 3600;
        GetStringW(n == 1 ? kVxEnvironment_Hour : kVxEnvironment_Hours, buffer, bufferBytes, n);
    } else if (seconds >= 60) {
        const int n = s / 60;
        GetStringW(n == 1 ? kVxEnvironment_AboutAMinute : kVxEnvironment_Minutes, buffer, bufferBytes, n);
    } else if (!approximate) {
        GetStringW(kVxEnvironment_Seconds, buffer, bufferBytes, s);
    } else if (s > 10) {
        // Approximate texts below a minute have three steps: 11 to 59 seconds give this one, 6 to
        // 10 give "10" and 0 to 5 give "5".
        GetStringW(kVxEnvironment_LessThanAMinute, buffer, bufferBytes);
    } else {
        GetStringW(kVxEnvironment_AboutSeconds, buffer, bufferBytes, s > 5 ? 10 : 5);
    }
}

int LocalizedMessageBox(HWND owner, int captionId, int textId, UINT flags)
{
    // The two texts sit in the two slots at once; a third GetString before they are used would
    // overwrite the caption.
    const char *caption = GetString(captionId);
    const char *text = GetString(textId);
    if (caption == nullptr || text == nullptr) {
        return 0;
    }
    VxTolvaAppServices *services = vkGetAppServices();
    if (services == nullptr || services->IsCommandLineMode()) {
        LogMessage("Tolva: %s - %s\n", caption, text);
        // The answer is IDYES whatever buttons the flags ask for, so callers must accept it even
        // for a box without a Yes button.
        return IDYES;
    }
    return services->MessageBoxUTF8(owner, text, caption, flags);
}

int GetLanguageIndex()
{
    if (gLanguageFound) {
        return gLanguageIndex;
    }
    char name[9] = {};
    if (!locale_info(LOCALE_SISO639LANGNAME, name, sizeof(name))) {
        return kVxEnvironment_English;
    }
    static const struct {
        const char *name;
        int index;
    } languages[] = {{"en", kVxEnvironment_English},
                     {"es", kVxEnvironment_Spanish},
                     {"zh", kVxEnvironment_Chinese},
                     {"tr", kVxEnvironment_Turkish}};
    for (const auto &language : languages) {
        if (std::strcmp(name, language.name) == 0) {
            gLanguageIndex = language.index;
            gLanguageFound = true;
            return gLanguageIndex;
        }
    }
    return kVxEnvironment_English;
}

const char *GetLanguageName(char *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return nullptr;
    }
    if (!locale_info(LOCALE_SISO639LANGNAME, buffer, size)) {
        vkCopyText(buffer, size, "en");
    }
    return buffer;
}

const char *GetLocaleName()
{
    // Covers a call before init or after cleanup. The text belongs to this module, and a pointer
    // to it ends with cleanup.
    if (gLocaleName == nullptr) {
        gLocaleName = make_locale_name();
    }
    return gLocaleName;
}

} // namespace VxEnvironment
