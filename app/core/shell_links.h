// Shell links (".lnk") and the common Start-menu and desktop folders they go in.
#pragma once

#include <cstddef>

// Writes a shell link at linkPath to target (UTF-8; arguments and working folder may be null), making the
// folder that holds it first when createFolder: false for a null path or target or when COM (initialised
// by the caller) cannot make or save the link.
bool vkCreateShortcut(const char *linkPath, const char *target, const char *arguments, const char *workingFolder,
                      bool createFolder);
// The common desktop folder, '\', name and ".lnk" into buffer (size bytes, UTF-8): false for null input,
// a folder that cannot be found or a path that does not fit (the buffer is then emptied).
bool vkGetDesktopShortcutPath(const char *name, char *buffer, std::size_t size);
// The same in the common Start-menu folder.
bool vkGetStartMenuShortcutPath(const char *name, char *buffer, std::size_t size);
