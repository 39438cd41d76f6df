// What the installer uses of the manager: its database, the run's cancel flag and error count, the
// conflict check over its package table and the lookup of installed files.
#pragma once

#include <cstddef>

class package_database;

// The manager's database; null without a manager (none is made here) or before its start-up.
package_database *vxInstallerDatabase();
// Clears the manager's cancel flag and the error counts of its output and of the registered one.
void vxInstallerClearRun();
// VxTolvaManager::CheckConflicts of the package name, with the package file's own conflicts text when
// given (null: its row's).
bool vxInstallerCheckConflicts(const char *packageName, const char *ownConflicts);
// VxTolvaManager::FindInstalledFile: the first installed file of the package whose full path contains
// text, written into buffer; false when none.
bool vxInstallerFindInstalledFile(const char *packageName, const char *secondName, const char *text, char *buffer,
                                  std::size_t size);
