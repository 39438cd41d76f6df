// What the package-list controller's files share: the string-table texts (string_ids.h) and the name rules
// of delta packages and package files, as plain functions.
#pragma once

#include <windows.h>

#include <string>

#include "app/core/string_ids.h"

// The program's own package.
constexpr const char *kPackageList_OwnPackage = "tolva";
// What names a delta package.
constexpr const char *kPackageList_DeltaMark = "-vxdelta";

// Whether the name is a delta package's ("app-2-vxdelta"); false for null.
bool vxIsDeltaPackageName(const char *name);
// The base package of a delta name: cut at "-vxdelta", then at the last '-' ("app-2-vxdelta" → "app");
// empty when the name is no delta name.
std::string vxDeltaBasePackageName(const char *name);
// The package name of a package file path: the file name after the last '\' up to its first '_' (the
// whole file name without '_'); empty for a path without '\'.
std::string vxPackageNameOfFile(const char *path);
// The "Package" field of the control file of the package file at path; empty when it cannot be read.
std::string vxControlPackageName(const char *path);
// The shell's natural, case-insensitive order of two UTF-8 texts (null counts as empty): <0, 0, >0.
int vxCompareNatural(const char *a, const char *b);
// The main window, or null while there is none.
HWND vxMainWindow();
// The folder of a file path: the text up to its last '\' (empty without one).
std::string vxFolderOfPath(const char *path);
// Whether path names a file directly inside the per-run folder runFolder (ending in '\'), or, when that
// folder's name is a number, directly inside another numbered folder beside it (an earlier run's); a
// file name with '\', '/', ':' or ".." never counts.
bool vxIsRunFolderFile(const char *runFolder, const char *path);
