// The stale temporary folder of earlier runs.
#include "app/shell/temp_folders.h"

#include <cstring>

namespace
{

bool is_absolute(const char *path)
{
    const bool drive =
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' && path[2] == '\\';
    const bool share = path[0] == '\\' && path[1] == '\\' && path[2] != '\0' && path[2] != '\\';
    return drive || share;
}

} // namespace

bool vkStaleTempFolder(const char *temporaryFolder, char *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    buffer[0] = '\0';
    if (temporaryFolder == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(temporaryFolder);
    if (length < 3 || !is_absolute(temporaryFolder) || temporaryFolder[length - 1] != '\\') {
        return false;
    }
    static const char kTail[] = "Vorlex\\Parcelry\\";
    if (length + sizeof(kTail) > size) {
        return false;
    }
    std::memcpy(buffer, temporaryFolder, length);
    std::memcpy(buffer + length, kTail, sizeof(kTail));
    return true;
}
