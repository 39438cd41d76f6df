// Files of the cache's "core" folder as the source lists use them: named, created and written, deleted,
// and read through a mapping that never creates a missing file and stops at the file's size.
#pragma once

#include <cstddef>
#include <string>

#include "app/core/vx_tolva_file.h"

class VxCoreFolderFile
{
  public:
    // Names the file in the core folder (made when missing); not opened.
    explicit VxCoreFolderFile(const char *name);
    // The full path, or null when the core folder cannot be had.
    const char *GetPath() const { return mNamed ? mFile.GetPath() : nullptr; }
    // The full path, or name itself when it has none (for messages).
    const char *GetPathOr(const char *name) const { return mNamed ? mFile.GetPath() : name; }
    bool Exists() const { return mNamed && mFile.Exists(); }
    // Whether the file exists and holds no byte.
    bool IsEmpty() const;
    // Opens for writing, truncating or creating: false when it cannot be opened.
    bool Create();
    // Writes all count bytes (or the text): false when not all were written.
    bool Write(const void *bytes, std::size_t count);
    bool Write(const char *text);
    void Close() { mFile.Close(); }
    // Deletes the file; a missing file is no error.
    void Delete();
    // The whole file into bytes through a mapping: false when it does not exist (it is not created) or
    // cannot be mapped (an empty file cannot be).
    bool ReadMapped(std::string &bytes);

  private:
    VxTolvaFile mFile;
    bool mNamed;
};
