/*
 * Pairs an owned UTF-8 path with up to three Win32 objects: a file, its mapping and the mapped
 * view. Open converts the path to UTF-16 and derives the CreateFileW flags from the mode;
 * MemoryMap builds on Open, and Close undoes both. Reading, writing and positioning test mOpen
 * first and then use the system's file pointer. The path edits build a new text and hand it to
 * ReplacePath; they leave an open handle on the file it was opened for.
 */
#include "app/core/vk_file.h"

#include <cstring>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/path_split.h"
#include "app/core/utf16_text.h"

namespace
{

struct open_rule {
    DWORD access;
    DWORD share;
    DWORD disposition;
};

// A reader shares the file with other readers, while the writing modes share with nobody, so a
// second open fails until Close. An unknown mode asks for no read or write access.
open_rule rule_for(int mode)
{
    switch (mode) {
    case kVkFile_Read:
        return {GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS};
    case kVkFile_Write:
        return {GENERIC_WRITE, 0, CREATE_ALWAYS};
    case kVkFile_ReadWrite:
    case kVkFile_Append:
        return {GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS};
    default:
        return {0, 0, OPEN_ALWAYS};
    }
}

// A new text: the first length bytes of text, then insert, then text from resume on.
char *spliced(const char *text, std::size_t length, const char *insert, const char *resume)
{
    const std::size_t a = std::strlen(insert);
    const std::size_t b = std::strlen(resume);
    // The byte after the three parts is the terminator; no memcpy writes it, so it depends on the
    // zeroed allocation.
    char *result = static_cast<char *>(vkAllocateZeroed(length + a + b + 1));
    if (result != nullptr) {
        std::memcpy(result, text, length);
        std::memcpy(result + length, insert, a);
        std::memcpy(result + length + a, resume, b);
    }
    return result;
}

} // namespace

VkFile::VkFile() = default;

VkFile::VkFile(const char *path, int mode) : mPath(vkDuplicateString(path)), mMode(mode) {}

VkFile::~VkFile()
{
    // The qualified name makes this a plain call: by now a derived class's part is already
    // destroyed.
    VkFile::Close();
    vkFree(mPath);
}

// The old text is freed first, so pointers from GetPath end here. The new text must come from the
// core allocator and must not be mPath itself.
void VkFile::ReplacePath(char *path)
{
    vkFree(mPath);
    mPath = path;
}

bool VkFile::SetPath(const char *path, int mode)
{
    // The copy is made before ReplacePath frees the old text, so path may point into the current
    // one.
    ReplacePath(vkDuplicateString(path));
    mMode = mode;
    return true;
}

int VkFile::Open(const int *mode)
{
    if (mode != nullptr) {
        mMode = *mode;
    }
    if (mOpen) {
        return -1;
    }
    wchar_t *wide = vkUTF8ToUTF16(mPath);
    // A missing path and a failed conversion both end here, before any system call.
    if (wide == nullptr) {
        return ERROR_INVALID_NAME;
    }
    const open_rule rule = rule_for(mMode);
    mFile = CreateFileW(wide, rule.access, rule.share, nullptr, rule.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Taken before vkFree, which could change the thread's last error. It counts only when the
    // handle is invalid: OPEN_ALWAYS also sets an error value when it succeeds on an existing
    // file.
    const DWORD error = GetLastError();
    vkFree(wide);
    if (mFile == INVALID_HANDLE_VALUE) {
        return static_cast<int>(error);
    }
    mOpen = true;
    if (mMode == kVkFile_Append) {
        LARGE_INTEGER zero = {};
        if (!SetFilePointerEx(mFile, zero, nullptr, FILE_END)) {
            return static_cast<int>(GetLastError());
        }
    }
    return 0;
}

void *VkFile::MemoryMap(const int *mode)
{
    // An already open file answers -1 here, so mapping needs a closed one.
    if (Open(mode) != 0) {
        DebugPrint("VkFile::MemoryMap:Open() failed\n");
        return nullptr;
    }
    DWORD protection = 0;
    DWORD access = 0;
    switch (mMode) {
    case kVkFile_Read:
        protection = PAGE_READONLY;
        access = FILE_MAP_READ;
        break;
    case kVkFile_Write:
        protection = PAGE_READWRITE;
        access = FILE_MAP_WRITE;
        break;
    case kVkFile_ReadWrite:
    case kVkFile_Append:
        protection = PAGE_READWRITE;
        access = FILE_MAP_ALL_ACCESS;
        break;
    default:
        break;
    }
    // The zero sizes take the file's current length. Windows cannot map an empty file, so a file
    // just created by Open fails here.
    HANDLE mapping = CreateFileMappingW(mFile, nullptr, protection, 0, 0, nullptr);
    if (mapping == nullptr) {
        DebugPrint("VkFile::MemoryMap:CreateFileMapping() failed: %lu\n", GetLastError());
        Close();
        return nullptr;
    }
    // Stored only after the check: CreateFileMappingW reports failure as null, but Close takes
    // INVALID_HANDLE_VALUE as the mark for no mapping.
    mMapping = mapping;
    mView = MapViewOfFile(mMapping, access, 0, 0, 0);
    if (mView == nullptr) {
        DebugPrint("VkFile::MemoryMap:MapViewOfFile() failed: %lu\n", GetLastError());
        Close();
        return nullptr;
    }
    return mView;
}

bool VkFile::IsOpen() const
{
    return mOpen;
}

// Releases in reverse order of creation. Each member returns to its empty value, so Close can be
// repeated and also cleans up a MemoryMap that stopped halfway.
void VkFile::Close()
{
    if (mView != nullptr) {
        UnmapViewOfFile(mView);
        mView = nullptr;
    }
    if (mMapping != INVALID_HANDLE_VALUE) {
        CloseHandle(mMapping);
        mMapping = INVALID_HANDLE_VALUE;
    }
    if (mFile != INVALID_HANDLE_VALUE) {
        CloseHandle(mFile);
        mFile = INVALID_HANDLE_VALUE;
    }
    mOpen = false;
}

bool VkFile::Exists() const
{
    return mPath != nullptr && vkFileExists(mPath);
}

const char *VkFile::GetPath() const
{
    return mPath;
}

// For C:\pics\old.png and the name new, name_start is 8 and name_end is 11, the dot; the result is
// C:\pics\new.png.
bool VkFile::SetFileName(const char *name)
{
    if (name == nullptr || mPath == nullptr) {
        return false;
    }
    const char *last = std::strrchr(mPath, '\\');
    if (last == nullptr) {
        return false;
    }
    const std::size_t name_start = last - mPath + 1;
    const int dot = vkFindExtension(mPath);
    // A dot before name_start belongs to a folder, so the name then runs to the end of the path.
    const std::size_t name_end = dot >= 0 && static_cast<std::size_t>(dot) >= name_start ? dot : std::strlen(mPath);
    if (name_end == name_start) {
        return false;
    }
    // Built in full before ReplacePath, since both kept parts are read from the old path.
    char *path = spliced(mPath, name_start, name, mPath + name_end);
    if (path == nullptr) {
        return false;
    }
    ReplacePath(path);
    return true;
}

std::size_t VkFile::Read(void *buffer, std::size_t count)
{
    if (!mOpen || buffer == nullptr) {
        return 0;
    }
    std::size_t total = 0;
    while (total < count) {
        // ReadFile takes a 32-bit count, so large requests go in pieces: 0xA0000000 bytes become
        // two of 0x40000000 and one of 0x20000000.
        const DWORD piece = count - total > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - total);
        DWORD got = 0;
        // Success with no bytes means the end of the file; without that test the loop would not
        // end. Bytes from earlier pieces still count in the result.
        if (!ReadFile(mFile, static_cast<char *>(buffer) + total, piece, &got, nullptr) || got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

std::size_t VkFile::Write(const void *buffer, std::size_t count)
{
    if (!mOpen || buffer == nullptr) {
        return 0;
    }
    std::size_t total = 0;
    while (total < count) {
        // Split as in Read. A result below count tells the caller that the write stopped early.
        const DWORD piece = count - total > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - total);
        DWORD put = 0;
        if (!WriteFile(mFile, static_cast<const char *>(buffer) + total, piece, &put, nullptr) || put == 0) {
            break;
        }
        total += put;
    }
    return total;
}

std::int64_t VkFile::Seek(std::int64_t offset)
{
    if (!mOpen) {
        return 0;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(mFile, distance, nullptr, FILE_BEGIN) ? 0 : GetLastError();
}

std::int64_t VkFile::SeekRelative(std::int64_t offset)
{
    if (!mOpen) {
        return 0;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(mFile, distance, nullptr, FILE_CURRENT) ? 0 : GetLastError();
}

std::uint64_t VkFile::Tell()
{
    if (!mOpen) {
        return 0;
    }
    LARGE_INTEGER zero = {};
    LARGE_INTEGER position;
    // Moving by zero from the current position changes nothing and reports where the pointer is.
    return SetFilePointerEx(mFile, zero, &position, FILE_CURRENT) ? position.QuadPart : 0;
}

std::uint64_t VkFile::GetSize()
{
    if (!mOpen) {
        return 0;
    }
    LARGE_INTEGER size;
    return GetFileSizeEx(mFile, &size) ? size.QuadPart : 0;
}

const char *VkFile::GetExtension()
{
    const int dot = vkFindExtension(mPath);
    if (dot < 0) {
        return nullptr;
    }
    // At most seven characters are kept. strncpy adds no terminator when it fills that space, so
    // the last byte is set by hand. The next call overwrites the same buffer.
    std::strncpy(mExtension, mPath + dot, sizeof(mExtension) - 1);
    mExtension[sizeof(mExtension) - 1] = '\0';
    return mExtension;
}

bool VkFile::AppendComponent(const char *name, bool addSeparator, bool createFolder)
{
    if (name == nullptr) {
        return false;
    }
    const char *base = mPath != nullptr ? mPath : "";
    char *path = spliced(base, std::strlen(base), name, addSeparator ? "\\" : "");
    if (path == nullptr) {
        return false;
    }
    ReplacePath(path);
    if (!createFolder) {
        return true;
    }
    wchar_t *wide = vkUTF8ToUTF16(mPath);
    // CreateDirectoryW also fails for a folder that already exists, so that answers false too; the
    // path keeps the added name either way.
    const bool created = wide != nullptr && CreateDirectoryW(wide, nullptr) != 0;
    vkFree(wide);
    return created;
}

bool VkFile::SetExtension(const char *extension)
{
    const int dot = vkFindExtension(mPath);
    if (extension == nullptr || dot < 0) {
        return false;
    }
    if (extension[0] == '.') {
        ++extension;
    }
    // The old dot stays and a leading dot in the argument was skipped, so a.txt with .md or md
    // becomes a.md.
    char *path = spliced(mPath, dot + 1, extension, "");
    if (path == nullptr) {
        return false;
    }
    ReplacePath(path);
    return true;
}

VkFile &VkFile::Assign(const VkFile &other)
{
    // Without this test, assigning a file to itself would close it.
    if (&other != this) {
        Close();
        ReplacePath(vkDuplicateString(other.GetPath()));
        mMode = other.mMode;
    }
    return *this;
}
