/*
 * Finds the borders of the parts as offsets into the path and copies the parts out only once all
 * are known. vkSplitPath steps over a drive prefix, looks for the last separator after it, asks
 * vkFindExtension for the dot and hands each part to write_part, which also tells whether it
 * fitted.
 */
#include "app/core/path_split.h"

#include <cctype>
#include <cstring>

namespace
{

bool write_part(char *buffer, std::size_t size, const char *text, std::size_t length)
{
    // An output the caller left out counts as whole, so it cannot make the split fail.
    if (buffer == nullptr) {
        return true;
    }
    if (size == 0) {
        return length == 0;
    }
    const std::size_t copied = length < size ? length : size - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return copied == length;
}

} // namespace

int vkFindExtension(const char *path, char separator)
{
    if (path == nullptr) {
        return -1;
    }
    const int length = static_cast<int>(std::strlen(path));
    int dot = -1;
    // The scan goes on after a dot, so the leftmost one in the window wins: "a.b.c" gives 1, while
    // "page.html" gives -1 because its dot is fifth from the end.
    for (int i = length - 1; i >= 0 && i >= length - 4; --i) {
        if (path[i] == separator) {
            break;
        }
        if (path[i] == '.') {
            dot = i;
        }
    }
    return dot;
}

bool vkSplitPath(const char *path, char *folder, std::size_t folderSize, char *name, std::size_t nameSize,
                 char *extension, std::size_t extensionSize, char separator)
{
    if (path == nullptr) {
        write_part(folder, folderSize, "", 0);
        write_part(name, nameSize, "", 0);
        write_part(extension, extensionSize, "", 0);
        return false;
    }
    const std::size_t length = std::strlen(path);
    const std::size_t drive =
        length >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' ? 2 : 0;
    const char *last = std::strrchr(path + drive, separator);
    const std::size_t name_start = last == nullptr ? drive : static_cast<std::size_t>(last - path) + 1;
    // "C:\dir\a.txt" gives "\dir"; a file directly under the root gives an empty folder.
    const std::size_t folder_length = last == nullptr || last == path + drive ? 0 : last - (path + drive);

    const int dot = vkFindExtension(path, separator);
    const std::size_t extension_start =
        dot >= 0 && static_cast<std::size_t>(dot) >= name_start ? static_cast<std::size_t>(dot) : length;
    std::size_t name_end = extension_start;
    while (name_end > name_start && path[name_end - 1] == '.') {
        --name_end;
    }
    bool whole = write_part(folder, folderSize, path + drive, folder_length);
    // The call stands before && so that this part is written even when an earlier one was cut.
    whole = write_part(name, nameSize, path + name_start, name_end - name_start) && whole;
    whole = write_part(extension, extensionSize, path + extension_start, length - extension_start) && whole;
    return whole;
}
