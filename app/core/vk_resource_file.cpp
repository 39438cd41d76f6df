/*
 * Serves a resource of the running program from memory, with a read position of its own in place
 * of a file handle. OpenResource, not the inherited Open, finds and locks the bytes; Read and the
 * seeking methods then work on mBytes, mSize and mPosition until Close forgets them.
 */
#include "app/core/vk_resource_file.h"

#include <cstring>

#include "app/core/debug_print.h"

VkResourceFile::VkResourceFile(int resourceId) : mResourceId(resourceId) {}

VkResourceFile::~VkResourceFile()
{
    // The base destructor later runs its own Close, which covers the inherited handles.
    VkResourceFile::Close();
}

HRSRC VkResourceFile::Find() const
{
    return FindResourceW(nullptr, MAKEINTRESOURCEW(mResourceId), MAKEINTRESOURCEW(10)); // RT_RCDATA
}

int VkResourceFile::OpenResource()
{
    if (mOpen) {
        return -1;
    }
    const HRSRC found = Find();
    if (found == nullptr) {
        return static_cast<int>(GetLastError());
    }
    const HGLOBAL loaded = LoadResource(nullptr, found);
    const void *bytes = loaded == nullptr ? nullptr : LockResource(loaded);
    if (bytes == nullptr) {
        return static_cast<int>(GetLastError());
    }
    // Members change only after the bytes are locked, so a failed load leaves the object closed.
    mResource = loaded;
    mBytes = static_cast<const unsigned char *>(bytes);
    mSize = SizeofResource(nullptr, found);
    mPosition = 0;
    mOpen = true;
    return 0;
}

void VkResourceFile::Close()
{
    if (mOpen) {
        // Resources of the program's own module need no release; the handle is only forgotten.
        mResource = nullptr;
        mBytes = nullptr;
        mPosition = 0;
        mOpen = false;
    }
}

bool VkResourceFile::Exists() const
{
    return Find() != nullptr;
}

std::size_t VkResourceFile::Read(void *buffer, std::size_t count)
{
    // The position test also keeps the unsigned subtraction below from wrapping.
    if (mBytes == nullptr || buffer == nullptr || mSize == 0 || mPosition >= mSize) {
        return 0;
    }
    const std::uint64_t left = mSize - mPosition;
    // With size 10, position 8 and count 5, two bytes are copied and the position becomes 10.
    const std::size_t copied = count < left ? count : static_cast<std::size_t>(left);
    std::memcpy(buffer, mBytes + mPosition, copied);
    mPosition += copied;
    return copied;
}

std::size_t VkResourceFile::Write(const void *, std::size_t)
{
    DebugPrint("VkResourceFile::Write: is not implemented, sorry.\n");
    return 0;
}

std::int64_t VkResourceFile::Seek(std::int64_t offset)
{
    if (mBytes != nullptr) {
        // The negative case comes first: cast to unsigned, -1 would be huge and land at the end
        // instead of at 0.
        mPosition = offset < 0 ? 0 : static_cast<std::uint64_t>(offset) > mSize ? mSize : offset;
    }
    return static_cast<std::int64_t>(mPosition);
}

std::int64_t VkResourceFile::SeekRelative(std::int64_t offset)
{
    if (mBytes == nullptr) {
        return static_cast<std::int64_t>(mPosition);
    }
    // From position 4, an offset of -6 goes to 0 and -3 to 1; Seek applies the upper limit.
    if (offset < 0 && static_cast<std::uint64_t>(-offset) > mPosition) {
        return Seek(0);
    }
    return Seek(static_cast<std::int64_t>(mPosition) + offset);
}

std::uint64_t VkResourceFile::Tell()
{
    return mBytes != nullptr ? mPosition : 0;
}

std::uint64_t VkResourceFile::GetSize()
{
    if (mBytes != nullptr) {
        return mSize;
    }
    // While closed, the size is looked up anew on each call.
    const HRSRC found = Find();
    return found == nullptr ? 0 : SizeofResource(nullptr, found);
}
