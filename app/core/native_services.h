// Windows services of packages: install, start, stop and delete by name (UTF-8 texts).
#pragma once

// Longest wait of vkStopService for the service to stop, in milliseconds.
constexpr unsigned kVkServices_StopWaitMs = 30000;

// Creates an automatically started own-process LocalSystem service running programPath (with its
// arguments) and gives it the program's access list: false for null input or when it cannot be created
// (a description that cannot be set is only logged).
bool vkInstallService(const char *programPath, const char *name, const char *displayName, const char *description);
// Sends the stop control and waits, bounded, until the service has stopped: false when it cannot be opened,
// the stop is refused or it is still running after the wait.
bool vkStopService(const char *name);
// Starts the service with argumentCount UTF-8 arguments: false when it cannot be opened or started.
bool vkStartService(const char *name, int argumentCount, const char **arguments);
// Marks the service for deletion: false when it cannot be opened or marked.
bool vkDeleteService(const char *name);
