// Texts of the repository source lists: the lines of a downloaded or mapped document, the source line of
// a local repository folder, the display-name lookup of "sources.names" and the joined repository text.
#pragma once

#include <cstddef>

#include "app/core/dyna_array.h"

// Characters kept in one line of a source list and of "sources.names".
constexpr std::size_t kSourceLines_ListLine = 2047;
constexpr std::size_t kSourceLines_NamesLine = 4095;

// Calls onLine(line, length) for each line of the size bytes (never past them): a CR or LF ends a line,
// empty lines are skipped; a line longer than maxLine is cut there, the cutting character dropped and the
// rest read as a new line.
template <typename OnLine>
void vkForEachSourceLine(const char *data, std::size_t size, std::size_t maxLine, OnLine &&onLine)
{
    std::size_t start = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        const bool end = i == size || data[i] == '\r' || data[i] == '\n';
        if (!end && length < maxLine) {
            ++length;
            continue;
        }
        if (length > 0 && !onLine(data + start, length)) {
            return;
        }
        start = i + 1;
        length = 0;
    }
}

// A new list of the lines (as vkForEachSourceLine with the list line length): null when there is none or
// no memory.
VkDynaArray<char *> *vkMakeSourceLineList(const char *data, std::size_t size);
// A new text: the first line of the size bytes; null when there is none.
char *vkFirstSourceLine(const char *data, std::size_t size);
// A new copy of the list and its strings, or null for null, an empty list or no memory.
VkDynaArray<char *> *vkCopySourceLineList(VkDynaArray<char *> *list);
// Index of the first string equal to text byte for byte; -1 when absent, for a null text or list.
int vkFindSourceLine(const char *text, VkDynaArray<char *> *list);
// A new source line of a local repository folder: "zodu " and the path with its last backslash and then
// its new last backslash turned into blanks; null for null.
char *vkMakeLocalSourceLine(const char *path);
// True when the text begins with "http" in any letter case.
bool vkStartsWithHTTP(const char *text);
// A new text: the line after the first line equal to address in a "sources.names" document (the next
// non-empty line); null when not found.
char *vkLookupSourceName(const char *data, std::size_t size, const char *address);
// A new text of the list's strings: one alone as it is; more, each followed by "\\n" (escape) or a line
// feed. Null for a null or empty list.
char *vkJoinRepositoryTexts(VkDynaArray<char *> *list, bool escape);
