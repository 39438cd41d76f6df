// UTF-8 and UTF-16 conversion for the Windows calls, and cutting UTF-8 text to a buffer.
#pragma once

#include <cstddef>

// A new UTF-16 copy of UTF-8 text (core allocator, freed by the caller); null for null or on failure.
wchar_t *vkUTF8ToUTF16(const char *text);
// A new UTF-8 copy of UTF-16 text (core allocator, freed by the caller); null for null or on failure.
char *vkUTF16ToUTF8(const wchar_t *text);
// Writes the UTF-16 text as UTF-8 into buffer (size bytes, terminated); false when it did not fit whole
// (then the buffer holds the text cut at a character boundary).
bool vkUTF16ToUTF8Buffer(const wchar_t *text, char *buffer, std::size_t size);
// The length to which length bytes of UTF-8 text must shrink to end on a character boundary.
std::size_t vkUTF8CutLength(const char *text, std::size_t length);
// Copies source into buffer (size bytes, terminated), cut at a character boundary when too long;
// false when it was cut (or no buffer was given).
bool vkCopyText(char *buffer, std::size_t size, const char *source);

// An owned UTF-16 copy of UTF-8 text (as vkUTF8ToUTF16), for the system calls of one scope. A short
// text is held in the object itself: sorting and measuring a list of thousands of rows converts texts by
// the hundred thousand, and a heap block for each costs more than the conversion.
class VkWideText
{
  public:
    explicit VkWideText(const char *text);
    ~VkWideText();
    VkWideText(const VkWideText &) = delete;
    VkWideText &operator=(const VkWideText &) = delete;
    // The copy; null for null text or when it could not be made.
    const wchar_t *get() const { return mText; }

  private:
    static constexpr int kShortUnits = 256;
    wchar_t mShort[kShortUnits];
    wchar_t *mLong = nullptr;
    const wchar_t *mText = nullptr;
};
