// What the package-list controller's files share: the string-table texts of the list and the name rules
// of delta packages and package files, as plain functions.
#pragma once

#include <windows.h>

#include <string>

// String-table texts of the package list and its decisions.
constexpr int kPackageListText_DependenciesCaption = 109;
constexpr int kPackageListText_DependenciesQuestion = 110;
constexpr int kPackageListText_CancelCaption = 111;
constexpr int kPackageListText_CancelQuestion = 112;
constexpr int kPackageListText_UninstallCaption = 113;
constexpr int kPackageListText_UninstallQuestion = 114;
constexpr int kPackageListText_InstallationError = 115;
constexpr int kPackageListText_PhantomCaption = 121;
constexpr int kPackageListText_PhantomMessage = 122;
constexpr int kPackageListText_FilesInUseCaption = 125;
constexpr int kPackageListText_FilesInUseMessage = 126;
constexpr int kPackageListText_Looking = 135;
constexpr int kPackageListText_UpdatesAvailable = 136;
constexpr int kPackageListText_CannotConnect = 138;
constexpr int kPackageListText_InstalledSection = 140;
constexpr int kPackageListText_AvailableSection = 141;
constexpr int kPackageListText_Update = 142;
constexpr int kPackageListText_UpdateAll = 143;
constexpr int kPackageListText_Install = 144;
constexpr int kPackageListText_Uninstall = 146;
constexpr int kPackageListText_Downloading = 147;
constexpr int kPackageListText_Canceling = 154;
constexpr int kPackageListText_Waiting = 155;
constexpr int kPackageListText_UpdatesSection = 158;
constexpr int kPackageListText_NoSoftware = 159;
constexpr int kPackageListText_WaitingForOthers = 164;
constexpr int kPackageListText_WaitingToInstall = 165;
constexpr int kPackageListText_Finished = 166;
constexpr int kPackageListText_Paused = 167;
constexpr int kPackageListText_Error = 168;
constexpr int kPackageListText_PausedQuestion = 169;
constexpr int kPackageListText_PausedCaption = 170;
constexpr int kPackageListText_UpdateAllQuestion = 172;
constexpr int kPackageListText_UpdateAllCaption = 173;
constexpr int kPackageListText_OutOfDiskSpace = 177;
constexpr int kPackageListText_Pause = 185;
constexpr int kPackageListText_Resume = 186;
constexpr int kPackageListText_Installing = 188;
constexpr int kPackageListText_Removing = 189;
constexpr int kPackageListText_MissingCaption = 204;
constexpr int kPackageListText_MissingMessage = 205;
constexpr int kPackageListText_VersionCaption = 206;
constexpr int kPackageListText_VersionMessage = 207;
constexpr int kPackageListText_SelfUpdateTitle = 209;
constexpr int kPackageListText_SelfUpdateMessage = 210;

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
