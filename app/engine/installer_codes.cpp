/*
 * Maps an installer code to its fixed English text by searching one constant table from the top.
 */
#include "app/engine/installer_codes.h"

namespace
{

// The texts are string literals, so a pointer handed out from here stays valid for the whole run
// and must not be freed.
struct code_text {
    int code;
    const char *text;
};

// The order of the rows does not matter, because the lookup compares codes and does not use them
// as an index. A code added to the header needs a row here, or its text comes back null.
const code_text kTexts[] = {
    {kVxTolvaInstaller_ResultOk, "The step succeeded."},
    {kVxTolvaInstaller_ResultNoTransaction, "The package cannot be installed next to the installed packages."},
    {kVxTolvaInstaller_ResultCanceled, "The transaction was canceled."},
    {kVxTolvaInstaller_ResultValidate, "The package failed validation."},
    {kVxTolvaInstaller_ResultPreconfigure, "Configuring the unpacked packages failed."},
    {kVxTolvaInstaller_ResultUnpack, "Unpacking the package failed."},
    {kVxTolvaInstaller_ResultConfigure, "Configuring the package failed."},
    {kVxTolvaInstaller_ResultRemove, "Removing the package failed."},
    {kVxTolvaInstaller_ResultNoRequest, "The package of the transaction is not known to the installer."},
    {kVxTolvaInstaller_ResultAddException, "The package could not be added to the transaction."},
    {kVxTolvaInstaller_ResultRunException, "The transaction stopped on an error."},
    {kVxTolvaInstaller_ResultShortcut, "A shortcut of the package could not be written."},
    {kVxTolvaInstaller_ResultRemoveShortcut, "The Start-menu shortcut of the package could not be deleted."},
    {kVxTolvaInstaller_ResultService, "The service of the package could not be created and started."},
    {kVxTolvaInstaller_ResultRemoveService, "The service of the package could not be deleted."},
    {kVxTolvaInstaller_ResultSystemAdditions,
     "The registry values, the uninstall entry or the PATH entries of the package could not be written."},
    {kVxTolvaInstaller_ResultBlocked, "Another installed package depends on the package."},
};

} // namespace

const char *vxInstallerCodeText(int code)
{
    for (const code_text &entry : kTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // Null marks a number that is not in the table, so the caller must test for it before
    // printing.
    return nullptr;
}
