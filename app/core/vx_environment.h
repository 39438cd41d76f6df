// VxEnvironment: the program's texts in the user's language, size and duration texts, localised message
// boxes and the user's language and locale names.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Size of each text slot: UTF-16 characters, and bytes of its UTF-8 form.
constexpr std::size_t kVxEnvironment_SlotSize = 3096;

// Language indexes.
constexpr int kVxEnvironment_English = 0;
constexpr int kVxEnvironment_Spanish = 1;
constexpr int kVxEnvironment_Chinese = 2;
constexpr int kVxEnvironment_Turkish = 3;

namespace VxEnvironment
{

// Sets the thread's user-interface language from the user's default language, allocates the text slots
// and makes the locale name: true (false only when the slots cannot be had).
bool init();
// Frees the slots and the locale name; GetString answers null afterwards.
void cleanup();
// The string-table text of id formatted with the inserts (FormatMessage: "%1" a UTF-16 string, "%1!d!"
// an int) in UTF-8, in one of two slots that alternate: valid until the second call after it. Empty when
// the id has no text or the result does not fit a slot (UTF-8 is cut at a character); null before init.
// User-interface thread only.
const char *GetString(int id, ...);
// The text of id formatted into buffer (bufferBytes bytes): the characters written; 0, buffer untouched,
// when the id has no text or the buffer is too small for it. Any thread.
int GetStringW(int id, wchar_t *buffer, std::size_t bufferBytes, ...);
// The byte count in decimal units with two places ("1.23 MB"); nothing for a null buffer or a size of 0.
void FormatByteSize(std::int64_t bytes, wchar_t *buffer, std::size_t bufferBytes);
// The duration in days, hours, minutes or seconds, seconds rounded to "About ..." texts when approximate;
// nothing for a null buffer or a size of 0.
void FormatDuration(std::uint32_t seconds, wchar_t *buffer, std::size_t bufferBytes, bool approximate);
// A message box of the two texts through the controller; in command-line mode (or with no controller
// registered) only logged, answering IDYES.
int LocalizedMessageBox(HWND owner, int captionId, int textId, UINT flags);
// The user's language: 0 English, 1 Spanish, 2 Chinese, 3 Turkish (0 for any other, asked again then).
int GetLanguageIndex();
// The ISO 639 name of the user's language into buffer (size bytes); "en" when it cannot be had.
const char *GetLanguageName(char *buffer, std::size_t size);
// "en-US" or "zh-CN" (any other locale of the user is "en-US"); kept for the run.
const char *GetLocaleName();

} // namespace VxEnvironment
