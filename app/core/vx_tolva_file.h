// VxTolvaFile: the VkFile that names the application's data files in the cache folder or its core folder.
#pragma once

#include "app/core/vk_file.h"

// Kinds of SetCachePath.
constexpr int kVxTolvaFile_Cache = 0;
constexpr int kVxTolvaFile_CacheToo = 1;
constexpr int kVxTolvaFile_Core = 2;

class VxTolvaFile : public VkFile
{
  public:
    using VkFile::VkFile;
    ~VxTolvaFile() override;

    // Closes the file and names name in the cache folder (kinds 0, 1) or its "core" folder (kind 2),
    // ProgramData\Vorlex\Cache\win32[\core]\, creating the folders; keeps the mode. False when a folder
    // cannot be had or made, or for another kind.
    bool SetCachePath(int kind, const char *name);
};
