#include "package_library/foundation/block_manager.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <utility>

#include "package_library/foundation/disk_full_trial.h"
#include "package_library/foundation/zodu_exception.h"

namespace memfile {

namespace {

// WriteFile takes 32-bit counts; larger appends are written in pieces of this size.
constexpr std::int64_t kMaxWritePiece = 1 << 30;

} // namespace

block_manager::~block_manager()
{
    close_temp_file();
}

void block_manager::unmap() noexcept
{
    if (f_data != nullptr) {
        UnmapViewOfFile(f_data);
        f_data = nullptr;
    }
    f_mapping.reset();
}

const std::uint8_t* block_manager::mapped_data()
{
    if (f_memory != nullptr) {
        return f_memory.get();
    }
    if (f_file.is_valid() && f_data == nullptr && f_size != 0) {
        map_temp_file();
    }
    if (f_data == nullptr && !f_file.is_valid() && !f_temp_name.empty()) {
        f_temporary = false;
        remap_file();
    }
    return f_data;
}

// The temporary folder has room for 256 characters, as GetTempFileNameW expects; the file is
// made by GetTempFileNameW and then opened for reading and writing, shared for writing only.
void block_manager::make_temp_file()
{
    f_temp_name.clear();
    wchar_t folder[256];
    wchar_t name[MAX_PATH];
    const DWORD length = GetTempPathW(256, folder);
    if (length == 0 || length >= 256 || GetTempFileNameW(folder, L"zovover", 0, name) == 0) {
        close_temp_file();
        throw memfile_exception_io("block_manager::make_temp_file(): cannot create a temporary file");
    }
    // GetTempFileNameW made the file empty: opening it without truncating spares ext4's flush of a
    // truncated file when it is closed or renamed.
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        close_temp_file();
        throw memfile_exception_io("block_manager::make_temp_file(): cannot open the temporary file");
    }
    f_file.reset(file);
    f_temp_name = name;
}

// An earlier view is dropped after writing, so the next access maps all f_size bytes. After a save
// moved the file into place, the data is somebody else's file and appends are refused.
std::int64_t block_manager::append(const void* bytes, std::int64_t count)
{
    if (count <= 0) {
        return 0;
    }
    if (!f_temporary || f_kept) {
        throw memfile_exception_io("file is opened read-only from previous owned fstream");
    }
    // The bytes may come from this very store, so the memory and the view are released only after the write.
    const std::unique_ptr<std::uint8_t[]> held = f_memory != nullptr ? spill() : nullptr;
    if (!f_file.is_valid()) {
        make_temp_file();
    }
    struct unmap_after {
        block_manager* self;
        ~unmap_after() { self->unmap(); }
    } drop_view{this};
    write_to_file(bytes, count);
    return count;
}

void block_manager::write_to_file(const void* bytes, std::int64_t count)
{
    const auto* pos = static_cast<const std::uint8_t*>(bytes);
    std::int64_t left = count;
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(left < kMaxWritePiece ? left : kMaxWritePiece);
        DWORD written = 0;
        const BOOL ok = disk_full_trial_takes(piece) && WriteFile(f_file.get(), pos, piece, &written, nullptr);
        f_size += written;
        if (!ok || written != piece) {
            throw memfile_exception_io("block_manager::append(): failed writing to the temporary file");
        }
        pos += written;
        left -= written;
    }
}

// The held f_size bytes go into a new own temporary file and their memory is handed to the caller;
// when that fails, the memory is held again. It is taken first: a failed make_temp_file() closes the data.
std::unique_ptr<std::uint8_t[]> block_manager::spill()
{
    std::unique_ptr<std::uint8_t[]> memory = std::move(f_memory);
    const std::int64_t size = f_size;
    const std::int64_t capacity = std::exchange(f_capacity, 0);
    f_size = 0;
    try {
        make_temp_file();
        write_to_file(memory.get(), size);
    } catch (...) {
        close_temp_file();
        f_memory = std::move(memory);
        f_capacity = capacity;
        f_size = size;
        throw;
    }
    return memory;
}

void block_manager::assign(const void* bytes, std::int64_t count)
{
    close_temp_file();
    if (count <= 0) {
        return;
    }
    if (count > memory_limit) {
        append(bytes, count);
        return;
    }
    f_memory.reset(new std::uint8_t[static_cast<std::size_t>(count)]);
    std::memcpy(f_memory.get(), bytes, static_cast<std::size_t>(count));
    f_capacity = count;
    f_size = count;
}

bool block_manager::assign_from_file(const zodu_compatibility::raii_handle_t& file, std::int64_t count)
{
    close_temp_file();
    if (count <= 0 || count > memory_limit) {
        return count == 0;
    }
    std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[static_cast<std::size_t>(count)]);
    if (!read_from_file(file, memory.get(), count)) {
        return false;
    }
    assign_owned(std::move(memory), count, count);
    return true;
}

void block_manager::assign_owned(std::unique_ptr<std::uint8_t[]> memory, std::int64_t count,
                                 std::int64_t capacity) noexcept
{
    close_temp_file();
    if (count > 0) {
        f_memory = std::move(memory);
        f_capacity = capacity;
        f_size = count;
    }
}

std::unique_ptr<std::uint8_t[]> block_manager::release_memory(std::int64_t& capacity) noexcept
{
    capacity = f_memory != nullptr ? f_capacity : 0;
    std::unique_ptr<std::uint8_t[]> memory = std::move(f_memory);
    close_temp_file();
    return memory;
}

bool block_manager::read_from_file(const zodu_compatibility::raii_handle_t& file, std::uint8_t* memory,
                                   std::int64_t count)
{
    DWORD got = 0;
    return ReadFile(file.get(), memory, static_cast<DWORD>(count), &got, nullptr) && got == count;
}

// A file that is not mapped yet is read at offset 0; the file position of an own temporary file is
// put back at its end, where the next append writes.
std::int64_t block_manager::read_head(std::uint8_t* bytes, std::int64_t count)
{
    const std::int64_t length = count < f_size ? count : f_size;
    if (length <= 0) {
        return 0;
    }
    if (f_memory != nullptr || f_data != nullptr || !f_file.is_valid()) {
        const std::uint8_t* data = mapped_data();
        if (data == nullptr) {
            return 0;
        }
        std::memcpy(bytes, data, static_cast<std::size_t>(length));
        return length;
    }
    OVERLAPPED at_start{};
    DWORD got = 0;
    const BOOL ok = ReadFile(f_file.get(), bytes, static_cast<DWORD>(length), &got, &at_start);
    if (f_temporary) {
        LARGE_INTEGER end{};
        SetFilePointerEx(f_file.get(), end, nullptr, FILE_END);
    }
    return ok ? static_cast<std::int64_t>(got) : -1;
}

void block_manager::map_temp_file()
{
    unmap();
    HANDLE mapping = CreateFileMappingW(f_file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping != nullptr) {
        f_mapping.reset(mapping);
        f_data = static_cast<const std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    }
    if (f_data == nullptr) {
        f_mapping.reset();
        throw memfile_exception_io("block_manager::map_temp_file(): cannot map the file");
    }
    LARGE_INTEGER size;
    f_size = GetFileSizeEx(f_file.get(), &size) ? size.QuadPart : 0;
}

void block_manager::remap_file()
{
    if (f_temp_name.empty()) {
        return;
    }
    HANDLE file = CreateFileW(f_temp_name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        close_temp_file();
        throw memfile_exception_io("block_manager::remap_file[%p]: cannot reopen file");
    }
    f_file.reset(file);
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0) {
        f_size = 0; // an empty file cannot be mapped, and there is nothing to see
        return;
    }
    map_temp_file();
}

void block_manager::close_file() noexcept
{
    f_file.reset();
}

void block_manager::delete_temp_file() noexcept
{
    unmap();
    close_file();
    if (f_temporary && !f_kept && !f_temp_name.empty()) {
        DeleteFileW(f_temp_name.c_str());
    }
}

void block_manager::close_temp_file() noexcept
{
    f_memory.reset();
    f_capacity = 0;
    delete_temp_file();
    f_temp_name.clear();
    f_size = 0;
    f_temporary = true;
    f_kept = false;
}

// MoveFileExW renames the data; only a target on another volume than the temporary folder (an
// installation root on another drive) has it copied and the temporary file deleted. When the move fails
// the temporary file is opened again for appending, so the data stays this block manager's own.
bool block_manager::move_temp_file(const std::wstring& target)
{
    if (target == f_temp_name) {
        return true;
    }
    if (f_memory != nullptr) {
        try {
            spill();
        } catch (const memfile_exception_io&) {
            return false;
        }
    }
    if (f_temp_name.empty() || !f_file.is_valid()) {
        return false;
    }
    unmap();
    close_file();
    if (MoveFileExW(f_temp_name.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH | MOVEFILE_COPY_ALLOWED)) {
        f_temp_name = target;
        f_kept = true;
        return true;
    }
    HANDLE file = CreateFileW(f_temp_name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER end{};
        SetFilePointerEx(file, end, nullptr, FILE_END);
        f_file.reset(file);
    }
    return false;
}

void block_manager::adopt_read_only_file(zodu_compatibility::raii_handle_t file, const std::wstring& name)
{
    close_temp_file();
    f_file = std::move(file);
    f_temp_name = name;
    f_temporary = false;
    LARGE_INTEGER size;
    f_size = GetFileSizeEx(f_file.get(), &size) ? size.QuadPart : 0;
}

} // namespace memfile
