// Deleting and testing files and folders, and making the per-run unique temporary folder.
#pragma once

#include <cstddef>
#include <string>

// Deletes a file (UTF-8 path); false for null or when the system refuses.
bool vkDeleteFile(const char *path);
// True when path is not null and names a folder.
bool vkIsDirectory(const char *path);
// True when a file or folder matches path (wildcards match as a pattern); false for null.
bool vkFileExists(const char *path);
// Creates a folder; true also when it exists already.
bool vkCreateDirectory(const char *path);
// Creates a new folder named by the first free decimal number in the folder named by TMP (else the
// current drive's root, else the current folder) and writes its path with a trailing '\' into buffer;
// true only when this call created the folder.
bool vkCreateUniqueTempDirectory(char *buffer, std::size_t size);
// The folder in which vkCreateUniqueTempDirectory makes its folders (UTF-8, ending in '\'); empty when
// there is none.
std::string vkGetTempFolderParent();
// The user's temporary folder as the system reports it (UTF-8, ending in '\'); empty when it has none.
std::string vkGetUserTempFolder();

// Writes the common ProgramData folder (UTF-8, no trailing '\') into buffer, asking the system to
// create it when missing: 0, the system's result code, or ERROR_INSUFFICIENT_BUFFER.
long vkGetProgramDataPath(char *buffer, std::size_t size);
// Appends name and '\' to the folder path in buffer (size bytes) and creates that folder when missing;
// false when it does not fit or cannot be created.
bool vkAppendFolder(char *buffer, std::size_t size, const char *name);
