// Which folders of the user's temporary folder the controller may delete.
#pragma once

#include <cstddef>

// The folder "Vorlex\Parcelry\" of the temporary folder into buffer (size bytes): false, buffer empty,
// when the temporary folder is not an absolute path ("X:\..." or "\\server\...") ending in '\', or when
// the result does not fit. A relative or empty folder would name a folder of the current folder.
bool vkStaleTempFolder(const char *temporaryFolder, char *buffer, std::size_t size);
