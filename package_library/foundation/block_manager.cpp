#include "package_library/foundation/block_manager.h"

#include <windows.h>

#include <string>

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
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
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
    if (!f_file.is_valid()) {
        make_temp_file();
    }
    // The bytes may come from this very view, so it is dropped only after the write.
    struct unmap_after {
        block_manager* self;
        ~unmap_after() { self->unmap(); }
    } drop_view{this};
    const auto* pos = static_cast<const std::uint8_t*>(bytes);
    std::int64_t left = count;
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(left < kMaxWritePiece ? left : kMaxWritePiece);
        DWORD written = 0;
        const BOOL ok = WriteFile(f_file.get(), pos, piece, &written, nullptr);
        f_size += written;
        if (!ok || written != piece) {
            throw memfile_exception_io("block_manager::append(): failed writing to the temporary file");
        }
        pos += written;
        left -= written;
    }
    return count;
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
    delete_temp_file();
    f_temp_name.clear();
    f_size = 0;
    f_temporary = true;
    f_kept = false;
}

// MoveFileExW without MOVEFILE_COPY_ALLOWED: the data is renamed, never copied. When the move fails
// the temporary file is opened again for appending, so the data stays this block manager's own.
bool block_manager::move_temp_file(const std::wstring& target)
{
    if (target == f_temp_name) {
        return true;
    }
    if (f_temp_name.empty() || !f_file.is_valid()) {
        return false;
    }
    unmap();
    close_file();
    if (MoveFileExW(f_temp_name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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
