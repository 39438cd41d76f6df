/*
 * Turns source-list documents into separately allocated, terminated strings and searches, copies
 * and joins lists of them. Documents are walked by vkForEachSourceLine, whose callback returns
 * false to stop early. New lists are filled through append_copy and finished by keep_filled, so a
 * caller gets a filled list or null, not a partial one.
 */
#include "app/engine/source_lines.h"

#include <cstring>
#include <new>
#include <string>

#include "app/core/core_memory.h"

namespace
{

char *copy_text(const char *text, std::size_t length)
{
    // The extra byte is for the terminator: a line handed in may lie in the middle of a document
    // and has none of its own.
    char *copy = static_cast<char *>(vkAllocate(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// Appends a copy of the text; false (nothing kept) when memory runs out.
bool append_copy(VkDynaArray<char *> &list, const char *text, std::size_t length)
{
    char *copy = copy_text(text, length);
    if (copy == nullptr) {
        return false;
    }
    const int before = list.GetCount();
    list << copy;
    // An unchanged count is the sign that the array could not grow; no list owns the copy then, so
    // it is freed here.
    if (list.GetCount() == before) {
        vkFree(copy);
        return false;
    }
    return true;
}

// An empty list is no list.
VkDynaArray<char *> *keep_filled(VkDynaArray<char *> *list)
{
    if (list != nullptr && list->GetCount() == 0) {
        vkDeleteStringArray(list);
        return nullptr;
    }
    return list;
}

} // namespace

VkDynaArray<char *> *vkMakeSourceLineList(const char *data, std::size_t size)
{
    auto *list = new (std::nothrow) VkDynaArray<char *>();
    if (list == nullptr || data == nullptr) {
        // Serves both cases: a null list passes through as null, and for null data the new, still
        // empty list is deleted.
        return keep_filled(list);
    }
    bool failed = false;
    vkForEachSourceLine(data, size, kSourceLines_ListLine, [&](const char *line, std::size_t length) {
        // The walk stops at the first failed copy, so a later success cannot reset the flag.
        failed = !append_copy(*list, line, length);
        return !failed;
    });
    if (failed) {
        vkDeleteStringArray(list);
        return nullptr;
    }
    return keep_filled(list);
}

char *vkFirstSourceLine(const char *data, std::size_t size)
{
    char *first = nullptr;
    if (data != nullptr) {
        vkForEachSourceLine(data, size, kSourceLines_ListLine, [&](const char *line, std::size_t length) {
            first = copy_text(line, length);
            return false;
        });
    }
    return first;
}

VkDynaArray<char *> *vkCopySourceLineList(VkDynaArray<char *> *list)
{
    if (list == nullptr) {
        return nullptr;
    }
    auto *copy = new (std::nothrow) VkDynaArray<char *>();
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < list->GetCount(); ++i) {
        const char *line = (*list)[i];
        // Null entries are left out, so later strings can have a lower index in the copy than in
        // the original.
        if (line != nullptr && !append_copy(*copy, line, std::strlen(line))) {
            vkDeleteStringArray(copy);
            return nullptr;
        }
    }
    return keep_filled(copy);
}

int vkFindSourceLine(const char *text, VkDynaArray<char *> *list)
{
    if (text == nullptr || list == nullptr) {
        return -1;
    }
    for (int i = 0; i < list->GetCount(); ++i) {
        const char *line = (*list)[i];
        if (line != nullptr && std::strcmp(line, text) == 0) {
            return i;
        }
    }
    return -1;
}

char *vkMakeLocalSourceLine(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    std::string line = std::string("zodu ") + path;
    // The second turn finds the next backslash to the left because the first is already a blank:
    // "C:\repo\main\base" becomes "zodu C:\repo main base". A turn that finds none changes
    // nothing.
    for (int turn = 0; turn < 2; ++turn) {
        const std::size_t slash = line.rfind('\\');
        if (slash != std::string::npos) {
            line[slash] = ' ';
        }
    }
    return vkDuplicateString(line.c_str());
}

bool vkStartsWithHTTP(const char *text)
{
    static const char kHttp[] = "http";
    if (text == nullptr) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const char c = text[i];
        // Setting bit 0x20 maps 'H' (0x48) to 'h' (0x68). The first mismatch returns, so a short
        // text is not read past its terminator.
        if (c == '\0' || (c | 0x20) != kHttp[i]) {
            return false;
        }
    }
    return true;
}

char *vkLookupSourceName(const char *data, std::size_t size, const char *address)
{
    if (data == nullptr || address == nullptr) {
        return nullptr;
    }
    const std::size_t addressLength = std::strlen(address);
    bool found = false;
    char *name = nullptr;
    vkForEachSourceLine(data, size, kSourceLines_NamesLine, [&](const char *line, std::size_t length) {
        if (found) {
            name = copy_text(line, length);
            return false;
        }
        // Runs only while nothing has matched, so the line after the match is taken as the name
        // whatever it holds. Lengths are compared first because line is not terminated and memcmp
        // needs equal sizes.
        found = length == addressLength && std::memcmp(line, address, length) == 0;
        return true;
    });
    return name;
}

char *vkJoinRepositoryTexts(VkDynaArray<char *> *list, bool escape)
{
    if (list == nullptr || list->GetCount() == 0) {
        return nullptr;
    }
    // A single string gets no line end, whereas "a" and "b" without escape give "a", a line feed,
    // "b" and another line feed.
    if (list->GetCount() == 1) {
        const char *only = (*list)[0];
        return vkDuplicateString(only != nullptr ? only : "");
    }
    std::string text;
    for (int i = 0; i < list->GetCount(); ++i) {
        const char *line = (*list)[i];
        text += line != nullptr ? line : "";
        text += escape ? "\\n" : "\n";
    }
    return vkDuplicateString(text.c_str());
}
