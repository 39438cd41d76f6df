// The queue's file "state.queue": reading versions 1 and 2, writing version 2 crash-safely.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_tolva_file.h"
#include "app/engine/vx_tolva_queue.h"

namespace
{

constexpr const char *kQueueFileName = "state.queue";
// The new queue is written here first and then moved over the old one.
constexpr const char *kQueueNewFileName = "state.queue.new";

std::uint32_t read_u32(const unsigned char *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void append_u32(std::string &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

// The state an item loaded from a version 2 file resumes in.
std::uint32_t resumed_state(std::uint32_t state)
{
    if ((state & kQueueState_Downloading) != 0) {
        return kQueueState_Queued;
    }
    if ((state & kQueueState_Installing) != 0) {
        return kQueueState_Downloaded;
    }
    return state;
}

// A copy of the text at start, read no further than end; an empty text gives null when empty_is_null.
char *copy_bounded(const char *start, const char *end, bool empty_is_null)
{
    const std::size_t length = strnlen(start, static_cast<std::size_t>(end - start));
    if (length == 0 && empty_is_null) {
        return nullptr;
    }
    char *copy = static_cast<char *>(vkAllocateZeroed(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, start, length);
    }
    return copy;
}

// Bytes of the record of an item: its header, then the name and the path with their NULs.
std::uint64_t record_size(const char *name, const char *path)
{
    return kQueueFile_HeaderSize + std::strlen(name != nullptr ? name : "") + 1 +
           std::strlen(path != nullptr ? path : "") + 1;
}

class QueueReader
{
  public:
    QueueReader(VkFile &file, VkDynaArray<QueueItem> &queue, bool version2)
        : mFile(file), mQueue(queue), mVersion2(version2), mTag(version2 ? "ReadV2Data" : "ReadV1Data")
    {
    }

    // False when the file could not be read to its last record.
    bool ReadRecords(std::uint32_t headerSize, std::uint32_t count)
    {
        if (headerSize != kQueueFile_HeaderSize) {
            LogMessage("VxTolvaQueue::%s: This file is the wrong size, %d, wanted %d.\n", mTag,
                       static_cast<int>(headerSize), static_cast<int>(kQueueFile_HeaderSize));
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!ReadRecord()) {
                return false;
            }
        }
        return true;
    }

  private:
    bool ReadRecord()
    {
        unsigned char header[kQueueFile_HeaderSize];
        const std::size_t got = mFile.Read(header, sizeof(header));
        if (got != sizeof(header)) {
            LogMessage("VxTolvaQueue::%s: Couldn't read chunk: got %d bytes, wanted %d.\n", mTag, static_cast<int>(got),
                       static_cast<int>(sizeof(header)));
            return false;
        }
        const std::uint32_t size = read_u32(header);
        const std::uint32_t state = read_u32(header + 4);
        // Sizes are bounded, so a damaged file cannot ask for a huge block. A record over the bound is
        // stepped over and the next one read; below a header's size nothing after it can be located.
        char *payload = size < kQueueFile_HeaderSize || size > kQueueFile_MaxRecordSize
                            ? nullptr
                            : static_cast<char *>(vkAllocateZeroed(size - kQueueFile_HeaderSize + 1));
        if (payload == nullptr) {
            LogMessage(mVersion2 ? "VxTolvaQueue::ReadV2Data: Couldn't allocate buffer for paths.\n"
                                 : "VxTolvaQueue::ReadV1Data: Couldn't allocate path\n");
            return size > kQueueFile_MaxRecordSize && SkipPayload(size);
        }
        const std::size_t wanted = size - kQueueFile_HeaderSize;
        const std::size_t read = wanted == 0 ? 0 : mFile.Read(payload, wanted);
        if (read != wanted) {
            LogMessage(mVersion2 ? "VxTolvaQueue::ReadV2Data: Couldn't read paths: got %d bytes, wanted %d.\n"
                                 : "VxTolvaQueue::ReadV1Data: Couldn't read path: got %d bytes, wanted %d.\n",
                       static_cast<int>(read), static_cast<int>(wanted));
            vkFree(payload);
            return false;
        }
        QueueItem item = {};
        if (mVersion2) {
            // The texts are read within the payload (a terminator was added after it); a missing
            // path, or an empty one, is no path.
            const char *end = payload + wanted;
            item.name = copy_bounded(payload, end, false);
            const std::size_t name_length = std::strlen(item.name != nullptr ? item.name : "");
            const char *path = payload + name_length + 1;
            item.localPath = path < end ? copy_bounded(path, end, true) : nullptr;
            item.state = resumed_state(state);
            vkFree(payload);
        } else {
            item.name = payload;
            item.state = state;
        }
        if (item.name == nullptr) {
            vkFree(item.localPath);
            LogMessage("VxTolvaQueue::%s: Couldn't allocate buffer for paths.\n", mTag);
            return false;
        }
        const int before = mQueue.GetCount();
        mQueue << item;
        if (mQueue.GetCount() == before) {
            vkFree(item.name);
            vkFree(item.localPath);
            return false;
        }
        return true;
    }

    // Moves past the payload of a record of size bytes: false when the file ends before its end.
    bool SkipPayload(std::uint32_t size)
    {
        const std::uint64_t next = mFile.Tell() + (size - kQueueFile_HeaderSize);
        if (next > mFile.GetSize() || mFile.Seek(static_cast<std::int64_t>(next)) != 0) {
            LogMessage("VxTolvaQueue::%s: A record of %u bytes runs past the end of the file.\n", mTag,
                       static_cast<unsigned>(size));
            return false;
        }
        LogMessage("VxTolvaQueue::%s: Skipped a record of %u bytes, more than %u.\n", mTag, static_cast<unsigned>(size),
                   static_cast<unsigned>(kQueueFile_MaxRecordSize));
        return true;
    }

    VkFile &mFile;
    VkDynaArray<QueueItem> &mQueue;
    bool mVersion2;
    const char *mTag;
};

// Writes bytes to a new file, flushed to the disk: whether all of it was written.
bool write_flushed(const char *path, const std::string &bytes)
{
    wchar_t *wide = vkUTF8ToUTF16(path);
    if (wide == nullptr) {
        return false;
    }
    const HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    vkFree(wide);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

bool replace_file(const char *from, const char *to)
{
    wchar_t *wide_from = vkUTF8ToUTF16(from);
    wchar_t *wide_to = vkUTF8ToUTF16(to);
    const bool ok = wide_from != nullptr && wide_to != nullptr &&
                    MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    vkFree(wide_from);
    vkFree(wide_to);
    return ok;
}

// Appends the items of "state.queue" to queue (failures logged; the items read so far stay): false when the
// file is there but could not be read to its end.
bool read_queue_file(VkDynaArray<QueueItem> &queue)
{
    VxTolvaFile file(nullptr, kVkFile_Read);
    if (!file.SetCachePath(kVxTolvaFile_Core, kQueueFileName)) {
        return false;
    }
    if (!file.Exists()) {
        return true;
    }
    if (file.Open(nullptr) != 0) {
        return false;
    }
    unsigned char header[kQueueFile_HeaderSize];
    if (file.Read(header, sizeof(header)) != sizeof(header)) {
        return false;
    }
    const std::uint32_t magic = read_u32(header);
    if (magic != kQueueFile_MagicV1 && magic != kQueueFile_MagicV2) {
        LogMessage("VxTolvaQueue::ReadFromDisk: This is not a VxTolvaQueue file\n");
        return false;
    }
    QueueReader reader(file, queue, magic == kQueueFile_MagicV2);
    return reader.ReadRecords(read_u32(header + 4), read_u32(header + 8));
}

} // namespace

bool vkQueueRecordFits(const char *name, const char *localPath)
{
    return record_size(name, localPath) <= kQueueFile_MaxRecordSize;
}

void VxTolvaQueue::ReadFromDisk()
{
    read_queue_file(*this);
}

bool VxTolvaQueue::ReadSavedPaths(std::vector<std::string> &paths)
{
    VkDynaArray<QueueItem> items;
    const bool whole = read_queue_file(items);
    for (int i = 0; i < items.GetCount(); ++i) {
        if (items[i].localPath != nullptr) {
            paths.emplace_back(items[i].localPath);
        }
        vkFree(items[i].name);
        vkFree(items[i].localPath);
    }
    return whole;
}

void VxTolvaQueue::WriteToDisk()
{
    VxTolvaFile file(nullptr, kVkFile_Write);
    VxTolvaFile fresh(nullptr, kVkFile_Write);
    if (!file.SetCachePath(kVxTolvaFile_Core, kQueueFileName) ||
        !fresh.SetCachePath(kVxTolvaFile_Core, kQueueNewFileName)) {
        return;
    }
    if (GetCount() == 0) {
        vkDeleteFile(file.GetPath());
        return;
    }
    std::string bytes;
    append_u32(bytes, kQueueFile_MagicV2);
    append_u32(bytes, kQueueFile_HeaderSize);
    append_u32(bytes, 0); // the count of the records written, set below
    append_u32(bytes, 0);
    std::uint32_t written = 0;
    for (int i = 0; i < GetCount(); ++i) {
        const QueueItem &item = (*this)[i];
        const char *name = item.name != nullptr ? item.name : "";
        const char *path = item.localPath != nullptr ? item.localPath : "";
        if (!vkQueueRecordFits(name, path)) {
            // The reader would refuse it (a path set later can make an item this large).
            LogMessage("VxTolvaQueue::WriteToDisk: item %d not saved: its record is over %u bytes\n", i,
                       static_cast<unsigned>(kQueueFile_MaxRecordSize));
            continue;
        }
        ++written;
        const std::size_t name_size = std::strlen(name) + 1;
        const std::size_t path_size = std::strlen(path) + 1;
        append_u32(bytes, static_cast<std::uint32_t>(kQueueFile_HeaderSize + name_size + path_size));
        append_u32(bytes, item.state);
        append_u32(bytes, 0);
        append_u32(bytes, 0);
        bytes.append(name, name_size);
        bytes.append(path, path_size);
    }
    for (int shift = 0; shift < 32; shift += 8) {
        bytes[8 + shift / 8] = static_cast<char>((written >> shift) & 0xff);
    }
    // The old queue stays in place until the whole new one is on the disk, so a crash during the save
    // leaves one of the two, never a part.
    if (!write_flushed(fresh.GetPath(), bytes) || !replace_file(fresh.GetPath(), file.GetPath())) {
        DebugPrint("VxTolvaQueue::WriteToDisk: cannot save the queue: %lu\n", GetLastError());
        vkDeleteFile(fresh.GetPath());
    }
}
