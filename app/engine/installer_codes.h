// The installer's result and error codes, each with the text that says what went wrong.
#pragma once

constexpr int kVxTolvaInstaller_ResultOk = 0;
constexpr int kVxTolvaInstaller_ResultNoTransaction = 13; // no transaction objects, or the package was refused
constexpr int kVxTolvaInstaller_ResultCanceled = 16;
constexpr int kVxTolvaInstaller_ResultValidate = 19;
constexpr int kVxTolvaInstaller_ResultPreconfigure = 20;
constexpr int kVxTolvaInstaller_ResultUnpack = 21;
constexpr int kVxTolvaInstaller_ResultConfigure = 22;
constexpr int kVxTolvaInstaller_ResultRemove = 24;
constexpr int kVxTolvaInstaller_ResultNoRequest = 25;
constexpr int kVxTolvaInstaller_ResultAddException = 26;
constexpr int kVxTolvaInstaller_ResultRunException = 27;
constexpr int kVxTolvaInstaller_ResultShortcut = 28;
constexpr int kVxTolvaInstaller_ResultRemoveShortcut = 29;
constexpr int kVxTolvaInstaller_ResultService = 30;
constexpr int kVxTolvaInstaller_ResultRemoveService = 31;
// Registry values, the uninstall entry or the PATH entries could not be written.
constexpr int kVxTolvaInstaller_ResultSystemAdditions = 32;
// Internal: the remover's validation answer for a package another installed package depends on.
constexpr int kVxTolvaInstaller_ResultBlocked = 1022;

// The English text of an installer code; null for a code of none (a maintainer script's exit code).
const char *vxInstallerCodeText(int code);
