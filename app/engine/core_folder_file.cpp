/*
 * Wraps one VxTolvaFile whose path the constructor sets in the core folder. mNamed records whether
 * that worked; Create, Exists and GetPath test it, so an object without a path reports failure
 * instead of opening a file. Create must come before Write, and Close after it.
 */
#include "app/engine/core_folder_file.h"

#include <windows.h>

#include <cstring>

#include "app/core/utf16_text.h"

VxCoreFolderFile::VxCoreFolderFile(const char *name) : mFile(nullptr, kVkFile_Read)
{
    mNamed = mFile.SetCachePath(kVxTolvaFile_Core, name);
}

bool VxCoreFolderFile::Create()
{
    const int mode = kVkFile_Write;
    return mNamed && mFile.Open(&mode) == 0;
}

bool VxCoreFolderFile::Write(const void *bytes, std::size_t count)
{
    // Zero bytes succeed without a call to the file, so an empty text is no error.
    return count == 0 || mFile.Write(bytes, count) == count;
}

bool VxCoreFolderFile::Write(const char *text)
{
    return Write(text, std::strlen(text));
}

bool VxCoreFolderFile::IsEmpty() const
{
    VkWideText wide(GetPath());
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // Both halves of the size must be 0: a file of exactly 4 GiB has a low half of 0.
    return wide.get() != nullptr && GetFileAttributesExW(wide.get(), GetFileExInfoStandard, &data) &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

void VxCoreFolderFile::Delete()
{
    VkWideText wide(GetPath());
    if (wide.get() != nullptr) {
        DeleteFileW(wide.get());
    }
}

bool VxCoreFolderFile::ReadMapped(std::string &bytes)
{
    // Opening for reading would create a missing file: only an existing one is mapped.
    if (!Exists()) {
        return false;
    }
    const int mode = kVkFile_Read;
    const void *view = mFile.MemoryMap(&mode);
    if (view == nullptr) {
        return false;
    }
    // The view is not terminated: the file's size bounds every read of it.
    bytes.assign(static_cast<const char *>(view), static_cast<std::size_t>(mFile.GetSize()));
    // Closed only after the copy, so the caller's bytes do not depend on the view.
    mFile.Close();
    return true;
}
