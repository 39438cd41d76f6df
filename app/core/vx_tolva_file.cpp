/*
 * Builds the path of a cache file level by level under the program data folder, and hands it to
 * the VkFile base only when complete.
 */
#include "app/core/vx_tolva_file.h"

#include <cstring>
#include <initializer_list>

#include "app/core/core_memory.h"
#include "app/core/file_helpers.h"

VxTolvaFile::~VxTolvaFile() = default;

bool VxTolvaFile::SetCachePath(int kind, const char *name)
{
    Close();
    // Cleared first, so that a failure below leaves no path instead of the former one.
    ReplacePath(nullptr);
    if (name == nullptr || kind < kVxTolvaFile_Cache || kind > kVxTolvaFile_Core) {
        return false;
    }
    char folder[MAX_PATH * 4];
    // The size is given one short to keep room for the backslash added next.
    if (vkGetProgramDataPath(folder, sizeof(folder) - 1) != 0) {
        return false;
    }
    std::strcat(folder, "\\");
    for (const char *part : {"Vorlex", "Cache", "win32"}) {
        if (!vkAppendFolder(folder, sizeof(folder), part)) {
            return false;
        }
    }
    if (kind == kVxTolvaFile_Core && !vkAppendFolder(folder, sizeof(folder), "core")) {
        return false;
    }
    char *path = vkConcatenateStrings(folder, name);
    if (path == nullptr) {
        return false;
    }
    ReplacePath(path);
    return true;
}
