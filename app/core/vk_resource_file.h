// VkResourceFile: an RCDATA resource of the program, read through the VkFile interface.
#pragma once

#include <cstdint>

#include "app/core/vk_file.h"

class VkResourceFile : public VkFile
{
  public:
    // The RCDATA resource with this identifier; not loaded yet.
    explicit VkResourceFile(int resourceId);
    ~VkResourceFile() override;

    void Close() override;
    // The resource exists.
    bool Exists() const override;
    // Copies from the position on, at most count bytes; 0 when not loaded or at the end.
    std::size_t Read(void *buffer, std::size_t count) override;
    // Not supported: logs and answers 0.
    std::size_t Write(const void *buffer, std::size_t count) override;
    // Sets the position, limited to 0..size: the new position (unchanged when not loaded).
    std::int64_t Seek(std::int64_t offset) override;
    // Moves the position, limited to 0..size: the new position (unchanged when not loaded).
    std::int64_t SeekRelative(std::int64_t offset) override;
    // The position while loaded, else 0.
    std::uint64_t Tell() override;
    // The resource's size, also before loading; 0 when it is missing.
    std::uint64_t GetSize() override;
    // Loads the resource: 0, the Win32 error code, or -1 when already loaded.
    virtual int OpenResource();

  private:
    HRSRC Find() const;

    int mResourceId;
    std::uint64_t mPosition = 0;
    HGLOBAL mResource = nullptr;
    const unsigned char *mBytes = nullptr;
    std::uint64_t mSize = 0;
};
