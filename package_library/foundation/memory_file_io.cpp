// Reading memory files from disk and saving them, over Win32 file handles.
#include "package_library/foundation/memory_file.h"

#include "package_library/foundation/disk_full_trial.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file_in_place.h"

#include <windows.h>

#include <memory>
#include <string>

#include "package_library/foundation/libutf8.h"

namespace memfile {

namespace {

using zodu_compatibility::raii_handle_t;
using zodu_filename::uri_filename;

// Saving writes the data in pieces of this size.
constexpr std::int64_t kSavePiece = 65536;
// Copying reads and writes pieces of this size.
constexpr DWORD kCopyPiece = 1 << 20;

// The UTF-16 operating-system form of a direct name (long names and shares included).
std::wstring native_name(const uri_filename& name)
{
    return name.os_filename().native_text();
}

// Creates the folder of a name with every missing parent.
void make_folders(const uri_filename& name)
{
    name.parent_directory().mkdir_p(0755);
}

raii_handle_t open_for_reading(const std::wstring& name)
{
    return raii_handle_t(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

raii_handle_t create_for_writing(const std::wstring& name)
{
    return raii_handle_t(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The direct name created, or truncated; with replace, one that cannot be opened is deleted and made
// again. Throws memfile_exception_io when it cannot be opened.
raii_handle_t open_for_rewriting(const uri_filename& name, const std::wstring& native, bool replace)
{
    raii_handle_t file = create_for_writing(native);
    if (!file.is_valid() && replace) {
        uri_filename(name).os_delete_file();
        file = create_for_writing(native);
    }
    if (!file.is_valid()) {
        throw memfile_exception_io("failed opening the output file " + name.input_text_without_password());
    }
    return file;
}

// Creates a file that must not exist yet, with the security attributes; invalid when it exists.
raii_handle_t create_new_for_writing(const std::wstring& name, SECURITY_ATTRIBUTES* security)
{
    return raii_handle_t(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t file_size(const raii_handle_t& file)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(file.get(), &size) ? size.QuadPart : 0;
}

// A read-only view of a whole open file, unmapped when it goes.
class read_only_view {
public:
    explicit read_only_view(const raii_handle_t& file)
        : f_mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr))
    {
        if (f_mapping.get() != nullptr) {
            f_data = MapViewOfFile(f_mapping.get(), FILE_MAP_READ, 0, 0, 0);
        }
    }
    ~read_only_view()
    {
        if (f_data != nullptr) {
            UnmapViewOfFile(f_data);
        }
    }
    read_only_view(const read_only_view&) = delete;
    read_only_view& operator=(const read_only_view&) = delete;
    const void* data() const { return f_data; }

private:
    raii_handle_t f_mapping;
    const void* f_data = nullptr;
};

bool write_all(const raii_handle_t& file, const std::uint8_t* data, std::int64_t size)
{
    for (std::int64_t done = 0; done < size;) {
        const DWORD piece = static_cast<DWORD>(size - done < kSavePiece ? size - done : kSavePiece);
        DWORD written = 0;
        if (!disk_full_trial_takes(piece) || !WriteFile(file.get(), data + done, piece, &written, nullptr) ||
            written != piece) {
            return false;
        }
        done += written;
    }
    return true;
}

bool is_read_scheme(const uri_filename& name)
{
    return name.scheme_part() == "file" || name.scheme_part() == "smb";
}

} // namespace

void memory_file::read_format_of(const uri_filename& name)
{
    if (name.name_without_extension(false) == "filesmetadata") {
        f_format = format_meta;
    } else {
        f_format = f_buffer.detect_format();
    }
    if (f_format == format_didize) {
        const std::string folder = name.directory_part(true);
        f_package_path = uri_filename(folder.empty() ? std::string(".") : folder);
    }
    f_loaded = true;
}

void memory_file::read_file(const uri_filename& name)
{
    reset();
    f_filename = name;
    if (is_read_scheme(name)) {
        const raii_handle_t file = open_for_reading(native_name(name));
        if (!file.is_valid()) {
            throw memfile_exception_io("memory_file::read_file cannot open " + name.input_text_without_password());
        }
        const std::int64_t size = file_size(file);
        if (size > 0 && size <= block_manager::memory_limit) {
            if (!f_buffer.assign_from_file(file, size)) {
                throw memfile_exception_io("memory_file::read_file cannot read " + name.input_text_without_password());
            }
        } else if (size > 0) {
            const read_only_view view(file);
            if (view.data() == nullptr) {
                throw memfile_exception_io("memory_file::read_file cannot map " + name.input_text_without_password());
            }
            f_buffer.append(view.data(), size);
        }
    }
    read_format_of(name);
}

void memory_file::adopt_read_content(uri_filename name, std::unique_ptr<std::uint8_t[]> bytes, std::int64_t size,
                                     std::int64_t capacity)
{
    reset();
    f_filename = std::move(name);
    f_buffer.assign_owned(std::move(bytes), size, capacity);
    read_format_of(f_filename);
}

// The source file itself becomes the read-only backing file: nothing is copied.
void memory_file::read_file(const uri_filename& name, file_info* info)
{
    if (!is_read_scheme(name)) {
        read_http_file(name, info);
        return;
    }
    reset();
    f_filename = name;
    const std::wstring native = native_name(name);
    raii_handle_t file = open_for_reading(native);
    if (!file.is_valid()) {
        throw memfile_exception_io("memory_file::read_file cannot open " + name.input_text_without_password());
    }
    if (file_size(file) > 0) {
        f_buffer.adopt_read_only_file(std::move(file), native);
    }
    if (info != nullptr) {
        read_disk_file_info(name, *info);
    }
    read_format_of(name);
}

// A written file is renamed into place. A file whose data already lives in the target is left as it
// is: rewriting it would truncate the very file being read.
void memory_file::save_file(const uri_filename& name, bool create_folders, bool replace)
{
    if (!f_created && !f_loaded) {
        throw memfile_exception_undefined("this memory file is still undefined and it cannot be written to " +
                                          name.input_text_without_password());
    }
    if (!name.is_direct_path()) {
        throw memfile_exception_undefined("the specified filename " + name.input_text_without_password() +
                                          " is not a direct path to a file or network file, write is not permitted");
    }
    if (create_folders) {
        make_folders(name);
    }
    f_filename = name;
    const std::wstring target = native_name(name);
    const std::string failed_write =
        "failed writing the entire file to the output file " + name.input_text_without_password();
    if (f_buffer.size() != 0 && target == f_buffer.temp_name()) {
        return;
    }
    if (f_buffer.is_temporary() && !f_buffer.is_kept() && f_buffer.size() != 0) {
        if (!f_buffer.move_temp_file(target)) {
            throw memfile_exception_io(failed_write);
        }
        return;
    }
    // The data is mapped before the target is truncated, so a file that cannot be reopened leaves it alone.
    const std::uint8_t* data = f_buffer.size() != 0 ? f_buffer.mapped_data() : nullptr;
    const raii_handle_t file = open_for_rewriting(name, target, replace);
    if (data == nullptr) {
        return;
    }
    if (!write_all(file, data, f_buffer.size())) {
        throw memfile_exception_io(failed_write);
    }
}

// One open and one write for data held in memory: the temporary file and the rename of save_file() cost
// more than the file itself when thousands of small files are unpacked.
void save_in_place(memory_file& data, const uri_filename& name, bool create_folders)
{
    block_manager& buffer = data.buffer();
    if (!buffer.in_memory() || !name.is_direct_path()) {
        data.save_file(name, create_folders, true);
        return;
    }
    write_in_place(buffer.mapped_data(), buffer.size(), name, create_folders);
}

void write_in_place(const std::uint8_t* bytes, std::int64_t size, const uri_filename& name, bool create_folders)
{
    if (!name.is_direct_path()) {
        throw memfile_exception_undefined("the specified filename " + name.input_text_without_password() +
                                          " is not a direct path to a file or network file, write is not permitted");
    }
    if (create_folders) {
        make_folders(name);
    }
    const raii_handle_t file = open_for_rewriting(name, native_name(name), true);
    if (!write_all(file, bytes, size)) {
        throw memfile_exception_io("failed writing the entire file to the output file " +
                                   name.input_text_without_password());
    }
}

// Written through, so that the rename never lands before the data it names.
void write_replacing(const std::uint8_t* bytes, std::int64_t size, const uri_filename& name)
{
    if (!name.is_direct_path()) {
        throw memfile_exception_undefined("the specified filename " + name.input_text_without_password() +
                                          " is not a direct path to a file or network file, write is not permitted");
    }
    const std::wstring target = native_name(name);
    const std::wstring fresh = target + L".new";
    bool written = false;
    {
        const raii_handle_t file = create_for_writing(fresh);
        written = file.is_valid() && write_all(file, bytes, size);
    }
    if (!written || !MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(fresh.c_str());
        throw memfile_exception_io("failed replacing the output file " + name.input_text_without_password() +
                                   " (error " + std::to_string(error) + ")");
    }
}

// Read into a buffer, not mapped: under Wine the first touch of each page of a view costs a fault, a
// read costs one call per piece. A target that is the source itself is left alone.
void copy_file(const uri_filename& source, const uri_filename& destination)
{
    const std::wstring from = native_name(source);
    const std::wstring to = native_name(destination);
    const raii_handle_t input = open_for_reading(from);
    if (!input.is_valid()) {
        throw memfile_exception_io("memory_file::read_file cannot open " + source.input_text_without_password());
    }
    if (from == to) {
        return;
    }
    const raii_handle_t output = open_for_rewriting(destination, to, true);
    const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kCopyPiece]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input.get(), piece.get(), kCopyPiece, &got, nullptr)) {
            throw memfile_exception_io("memory_file::read_file cannot read " + source.input_text_without_password());
        }
        if (got == 0) {
            return;
        }
        if (!write_all(output, piece.get(), got)) {
            throw memfile_exception_io("failed writing the entire file to the output file " +
                                       destination.input_text_without_password());
        }
    }
}

// The creation answers whether the file existed and gives it its access list: a query first and a second
// opening for the list cost more than writing a small file.
bool write_new_file(const std::uint8_t* bytes, std::int64_t size, const uri_filename& name, bool standard_access)
{
    if (!name.is_direct_path()) {
        return false;
    }
    SECURITY_ATTRIBUTES* security = nullptr;
    if (standard_access) {
        security = zodu_compatibility::standard_file_security();
        if (security == nullptr) {
            return false;
        }
    }
    const std::wstring target = native_name(name);
    raii_handle_t file = create_new_for_writing(target, security);
    if (!file.is_valid()) {
        return false;
    }
    if (!write_all(file, bytes, size)) {
        file.reset();
        DeleteFileW(target.c_str());
        throw memfile_exception_io("failed writing the entire file to the output file " +
                                   name.input_text_without_password());
    }
    return true;
}

} // namespace memfile
