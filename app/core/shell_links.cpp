/*
 * Builds paths for link files in the shared shell folders and writes the links through COM. The
 * two path functions differ just in the folder identifier they give shortcut_path.
 * vkCreateShortcut converts its texts to UTF-16, optionally makes the parent folder and lets
 * save_link do the COM work; the converted texts belong to it and are freed on success and failure
 * alike.
 */
#include "app/core/shell_links.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <cwchar>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/native_text.h"
#include "app/core/utf16_text.h"

namespace
{

// Creates the folder named by everything before the last '\' of path (one level).
void create_link_folder(const wchar_t *path)
{
    const wchar_t *slash = std::wcsrchr(path, L'\\');
    if (slash == nullptr || slash == path) {
        return;
    }
    const std::size_t length = static_cast<std::size_t>(slash - path);
    // The zeroed extra unit terminates the folder text, since the copy below brings no terminator.
    wchar_t *folder = static_cast<wchar_t *>(vkAllocateZeroed((length + 1) * sizeof(wchar_t)));
    if (folder == nullptr) {
        return;
    }
    std::wmemcpy(folder, path, length);
    // For "C:\a.lnk" the folder is "C:", a bare drive that cannot be created.
    if (!(length == 2 && folder[1] == L':')) {
        // The result is ignored because the folder may well exist already; if it is really
        // missing, saving the link fails and reports that.
        CreateDirectoryW(folder, nullptr);
    }
    vkFree(folder);
}

bool save_link(const wchar_t *link, const wchar_t *target, const wchar_t *arguments, const wchar_t *folder)
{
    IShellLinkW *shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&shellLink)))) {
        DebugPrint("vkCreateShortcut: no shell link object\n");
        return false;
    }
    shellLink->SetPath(target);
    if (arguments != nullptr) {
        shellLink->SetArguments(arguments);
    }
    if (folder != nullptr) {
        shellLink->SetWorkingDirectory(folder);
    }
    bool saved = false;
    IPersistFile *file = nullptr;
    // The link object saves itself through its second interface, which holds a reference of its
    // own and is released separately.
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        saved = SUCCEEDED(file->Save(link, TRUE));
        file->Release();
    }
    if (!saved) {
        DebugPrint("vkCreateShortcut: the link could not be saved\n");
    }
    shellLink->Release();
    return saved;
}

bool shortcut_path(int folderId, const char *name, char *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    buffer[0] = '\0';
    if (name == nullptr) {
        return false;
    }
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folderId, &list)) || list == nullptr) {
        return false;
    }
    wchar_t folder[MAX_PATH] = {};
    const BOOL found = SHGetPathFromIDListW(list, folder);
    // The shell allocated the item list, so it goes back to the COM allocator, whether or not the
    // path was found.
    CoTaskMemFree(list);
    // One UTF-16 unit takes at most three UTF-8 bytes, so a full MAX_PATH folder fits.
    char narrow[MAX_PATH * 3];
    if (!found || WideToUTF8(folder, narrow, sizeof(narrow)) == nullptr) {
        return false;
    }
    // Counts the separator, the four characters of ".lnk" and the terminator: a 23-byte folder
    // with "App" needs 23 + 1 + 3 + 4 + 1 = 32 bytes. The unbounded copies below rely on this
    // check.
    const std::size_t need = std::strlen(narrow) + 1 + std::strlen(name) + 4 + 1;
    if (need > size) {
        return false;
    }
    std::strcpy(buffer, narrow);
    std::strcat(buffer, "\\");
    std::strcat(buffer, name);
    std::strcat(buffer, ".lnk");
    return true;
}

} // namespace

bool vkCreateShortcut(const char *linkPath, const char *target, const char *arguments, const char *workingFolder,
                      bool createFolder)
{
    if (linkPath == nullptr || target == nullptr) {
        return false;
    }
    wchar_t *link = vkUTF8ToUTF16(linkPath);
    wchar_t *wideTarget = vkUTF8ToUTF16(target);
    wchar_t *wideArguments = vkUTF8ToUTF16(arguments);
    wchar_t *folder = vkUTF8ToUTF16(workingFolder);
    bool saved = false;
    // A null wide text is accepted only where the caller passed null; otherwise it means a failed
    // conversion, and no link is written without its arguments or folder.
    if (link != nullptr && wideTarget != nullptr && (arguments == nullptr || wideArguments != nullptr) &&
        (workingFolder == nullptr || folder != nullptr)) {
        if (createFolder) {
            create_link_folder(link);
        }
        saved = save_link(link, wideTarget, wideArguments, folder);
    }
    vkFree(link);
    vkFree(wideTarget);
    vkFree(wideArguments);
    vkFree(folder);
    return saved;
}

bool vkGetDesktopShortcutPath(const char *name, char *buffer, std::size_t size)
{
    return shortcut_path(CSIDL_COMMON_DESKTOPDIRECTORY, name, buffer, size);
}

bool vkGetStartMenuShortcutPath(const char *name, char *buffer, std::size_t size)
{
    return shortcut_path(CSIDL_COMMON_STARTMENU, name, buffer, size);
}
