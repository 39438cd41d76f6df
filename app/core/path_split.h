// Splitting a path into drive, folder, name and extension (plain text work, no system calls).
#pragma once

#include <cstddef>

// The offset of the extension's dot in path (among its last four characters, not across a separator),
// or -1 when there is none.
int vkFindExtension(const char *path, char separator = '\\');

// Splits path into its folder (between the drive and the last separator, without either), its name
// (after the last separator, without extension or trailing dot) and its extension (with the dot);
// each output may be null, each is written with its size and cut when it does not fit.
// False for a null path or when an output was cut.
bool vkSplitPath(const char *path, char *folder, std::size_t folderSize, char *name, std::size_t nameSize,
                 char *extension, std::size_t extensionSize, char separator = '\\');
