// VkFile: a UTF-8 path with a Win32 file handle, open modes, memory mapping and path editing.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Open modes.
constexpr int kVkFile_Read = 1;      // read; others may read; created empty when missing
constexpr int kVkFile_Write = 2;     // write; truncates or creates
constexpr int kVkFile_ReadWrite = 3; // read and write; created empty when missing
constexpr int kVkFile_Append = 4;    // as read and write, positioned at the end

class VkFile
{
  public:
    // No path, mode read, closed.
    VkFile();
    // A copy of path (UTF-8) and the mode; closed.
    VkFile(const char *path, int mode);
    // Closes the file when open and frees the path.
    virtual ~VkFile();
    VkFile(const VkFile &) = delete;
    VkFile &operator=(const VkFile &) = delete;

    // Stores a copy of path (null clears it) and the mode; true.
    virtual bool SetPath(const char *path, int mode);
    // Opens with the given mode (null keeps the stored one): 0, a Win32 error code, or -1 when open.
    virtual int Open(const int *mode);
    // Opens and maps the whole file: the view, or null (logged; the file is closed again).
    virtual void *MemoryMap(const int *mode);
    virtual bool IsOpen() const;
    // Unmaps and closes whatever is held.
    virtual void Close();
    // vkFileExists of the path; false without a path.
    virtual bool Exists() const;
    // The path (owned by the file), or null.
    virtual const char *GetPath() const;
    // Replaces the name between the last '\' and the extension; false for null, no name or no '\'.
    virtual bool SetFileName(const char *name);
    // Bytes read; 0 when not open or on failure.
    virtual std::size_t Read(void *buffer, std::size_t count);
    // Bytes written; 0 when not open or on failure.
    virtual std::size_t Write(const void *buffer, std::size_t count);
    // Moves to offset from the start: 0 or a Win32 error code; 0 when not open.
    virtual std::int64_t Seek(std::int64_t offset);
    // Moves by offset from the current position; as Seek.
    virtual std::int64_t SeekRelative(std::int64_t offset);
    // The position; 0 when not open or on failure.
    virtual std::uint64_t Tell();
    // The size in bytes; 0 when not open or on failure.
    virtual std::uint64_t GetSize();
    // The extension (dot and up to three characters, kept in the file), or null when there is none.
    virtual const char *GetExtension();
    // Appends name (and a '\' when asked) to the path; with create, answers whether the folder was made.
    virtual bool AppendComponent(const char *name, bool addSeparator, bool createFolder);
    // Replaces the characters after the extension's dot; false for null or a path without extension.
    virtual bool SetExtension(const char *extension);
    // Closes this file and takes a copy of the other's path and its mode.
    virtual VkFile &Assign(const VkFile &other);

    int GetMode() const { return mMode; }

  protected:
    // Replaces the path with a new text (taken over; may be null).
    void ReplacePath(char *path);

    char *mPath = nullptr;
    int mMode = kVkFile_Read;
    bool mOpen = false;
    char mExtension[8] = {};
    HANDLE mFile = INVALID_HANDLE_VALUE;
    HANDLE mMapping = INVALID_HANDLE_VALUE;
    void *mView = nullptr;
};
