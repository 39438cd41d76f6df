// Which folders of the user's temporary folder the controller may delete, and the per-run folders of
// earlier runs that it cleans up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The folder "Vorlex\Parcelry\" of the temporary folder into buffer (size bytes): false, buffer empty,
// when the temporary folder is not an absolute path ("X:\..." or "\\server\...") ending in '\', or when
// the result does not fit. A relative or empty folder would name a folder of the current folder.
bool vkStaleTempFolder(const char *temporaryFolder, char *buffer, std::size_t size);

// The file by which a numbered folder of the temporary folder is known as a per-run folder of this program:
// it names the process of the run that made the folder.
constexpr const char kRunFolderMarkName[] = "parcelry-run.mark";

// Writes the mark of this process into the per-run folder (a path ending in '\'): false when it cannot.
bool vkMarkRunFolder(const char *folder);
// At the end of a run: the mark and then the folder go when nothing else is in it; both stay otherwise, so
// that a later start can find the files left.
void vkRemoveRunFolder(const char *folder);
// Deletes from the per-run folders of earlier runs in parent (a path ending in '\') the files whose paths
// are not in kept (compared without regard to case), and each folder that is then empty. Only numbered
// folders that hold a mark are looked at, and only those whose run has ended. The number of files deleted.
int vkSweepRunFolders(const char *parent, const std::vector<std::string> &kept);
