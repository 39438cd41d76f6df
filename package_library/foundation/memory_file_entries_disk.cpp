// Entries of disk folders: the folder walk, file status and shell links, and applying an entry's mode.
#include "package_library/foundation/file_info.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "package_library/foundation/folder_read_ahead.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/zodu_compatibility.h"

namespace memfile {

namespace {

using zodu_filename::uri_filename;

constexpr std::int32_t kTypeBits = 0xF000;

// Releases a COM interface when it goes.
template <class Interface> class com_ptr {
public:
    com_ptr() = default;
    ~com_ptr()
    {
        if (f_pointer != nullptr) {
            f_pointer->Release();
        }
    }
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    Interface* operator->() const { return f_pointer; }
    void** out() { return reinterpret_cast<void**>(&f_pointer); }

private:
    Interface* f_pointer = nullptr;
};

std::string stat_failed_message(const uri_filename& name)
{
    return "I/O error while reading directory (stat() call failed for \"" + name.input_text_without_password() + "\")";
}

std::wstring shell_link_target(const uri_filename& name)
{
    com_ptr<IShellLinkW> link;
    com_ptr<IPersistFile> file;
    wchar_t target[MAX_PATH] = {};
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.out())) ||
        FAILED(file->Load(name.os_filename().native_text().c_str(), STGM_READ)) ||
        FAILED(link->GetPath(target, MAX_PATH, nullptr, 0))) {
        throw memfile_exception_io("I/O error while reading symbolic link");
    }
    return target;
}

void read_shell_link(const uri_filename& name, memory_file::file_info& info)
{
    const std::wstring target = shell_link_target(name);
    const std::string text = name.input_text();
    const uri_filename link(text.substr(0, text.size() - 4));
    info.set_location(link);
    info.set_entry_name(link.path_part(true));
    info.set_link_target(libutf8::wide_to_utf8(target));
    info.set_file_type(file_type_symbolic_link);
    info.set_data_size(0);
    zodu_filename::status_record status;
    if (name.os_file_status(status) != 0) {
        throw memfile_exception_io(stat_failed_message(name));
    }
    info.set_modified_time(status.get_modification_time());
    info.set_owner_name("Administrator");
    info.set_group_name("Administrators");
    info.set_permissions(0777);
}

std::int32_t disk_file_type(std::int32_t mode)
{
    switch (mode & kTypeBits) {
    case 0x2000:
        return file_type_character_device;
    case 0x4000:
        return file_type_directory;
    case 0x8000:
        return file_type_regular;
    default:
        throw memfile_exception_io("I/O error unknown stat() file format");
    }
}

bool is_lnk_extension(const std::string& extension)
{
    return extension.size() == 3 && (extension[0] | 0x20) == 'l' && (extension[1] | 0x20) == 'n' &&
           (extension[2] | 0x20) == 'k';
}

} // namespace

namespace {

// An entry from the status of a file that is not a shell link.
void describe_disk_file(const uri_filename& name, const zodu_filename::status_record& status,
                        memory_file::file_info& info)
{
    info.set_location(name);
    info.set_entry_name(name.path_part(true));
    const std::int32_t type = disk_file_type(status.get_mode());
    info.set_file_type(type);
    info.set_modified_time(status.get_modification_time());
    if (type == file_type_character_device) {
        info.set_device_major(static_cast<std::int32_t>((status.get_special_device() >> 8) & 0xFF));
        info.set_device_minor(static_cast<std::int32_t>(status.get_special_device() & 0xFF));
    }
    info.set_owner_name("Administrator");
    info.set_group_name("Administrators");
    info.set_owner_id(status.get_user_id());
    info.set_group_id(status.get_group_id());
    info.set_permissions(status.get_mode() & ~kTypeBits);
    if (type == file_type_directory || type == file_type_regular) {
        info.set_data_size(status.get_size());
    }
}

} // namespace

void read_disk_file_info(const uri_filename& name, memory_file::file_info& info)
{
    info.set_location(name);
    if (!name.is_direct_path()) {
        return;
    }
    if (is_lnk_extension(name.last_extension())) {
        read_shell_link(name, info);
        return;
    }
    // Mode, size and time are all an entry takes from the status: they come without opening the file.
    zodu_filename::status_record status;
    if (name.os_file_attributes(status) != 0) {
        throw memfile_exception_io(stat_failed_message(name));
    }
    describe_disk_file(name, status, info);
}

// Depth first: a folder's listing is pushed and its contents follow right after the folder itself.
bool memory_file::read_directory_entry(file_info& info)
{
    zodu_filename::uri_filename name;
    zodu_filename::status_record status;
    while (f_dir == nullptr || !f_dir->read_next_name(name, status)) {
        if (f_dir_stack.empty()) {
            f_dir.reset();
            f_dir_count = f_dir_pos;
            return false;
        }
        f_dir = f_dir_stack.back();
        f_dir_stack.pop_back();
        f_dir_looked_at = 0;
    }
    if (f_dir_looked_at > 0) {
        --f_dir_looked_at;
    }
    // The listing already holds the status of every entry but shell links.
    if (name.is_direct_path() && !is_lnk_extension(name.last_extension())) {
        describe_disk_file(name, status, info);
    } else {
        read_disk_file_info(name, info);
    }
    const std::string basename = name.basename_part();
    if (f_recursive && info.file_type() == file_type_directory && basename != "." && basename != "..") {
        f_dir_stack.push_back(f_dir);
        f_dir = std::make_shared<zodu_filename::os_dir>(info.location());
        f_dir_looked_at = 0;
    }
    ++f_dir_count;
    ++f_dir_pos;
    return true;
}

namespace {

// Threads reading a walk's files ahead, and the most entries of a listing looked at ahead of the walk.
constexpr unsigned kReadingThreads = 2;
constexpr std::size_t kMostLookedAt = 64;

// A listing entry that read_file() reads into memory: a small regular file by a "file" name, not a link.
bool is_read_into_memory(const zodu_filename::os_dir::entry& entry)
{
    return (entry.status.get_mode() & kTypeBits) == 0x8000 && entry.status.get_size() <= block_manager::memory_limit &&
           entry.name.scheme_part() == "file" && !is_lnk_extension(entry.name.last_extension());
}

// The file to read for the entry, named as the walk names it; null when a name cannot be made (the walk
// meets that failure itself).
std::unique_ptr<folder_read_ahead::file> file_to_read(const zodu_filename::os_dir::entry& entry)
{
    auto file = std::make_unique<folder_read_ahead::file>();
    try {
        file->entry_name = entry.name.path_part(true);
        file->name = uri_filename(file->entry_name);
        file->native = file->name.os_filename().native_text();
    } catch (const std::exception&) {
        return nullptr;
    }
    file->size = entry.status.get_size();
    return file;
}

} // namespace

// The contents of a sub-folder come before the entries after it, so a recursive walk's listing is looked at
// up to its next folder.
void memory_file::read_ahead_of_walk()
{
    if (f_read_ahead == nullptr) {
        f_read_ahead = std::make_unique<folder_read_ahead>(kReadingThreads);
    }
    while (f_dir != nullptr && f_dir_looked_at < kMostLookedAt && f_read_ahead->can_read()) {
        const zodu_filename::os_dir::entry* next = f_dir->upcoming(f_dir_looked_at);
        if (next == nullptr || (f_recursive && (next->status.get_mode() & kTypeBits) == 0x4000)) {
            return;
        }
        if (is_read_into_memory(*next)) {
            if (!f_read_ahead->has_room(next->status.get_size())) {
                return;
            }
            std::unique_ptr<folder_read_ahead::file> file = file_to_read(*next);
            if (file != nullptr) {
                f_read_ahead->add(std::move(file));
            }
        }
        ++f_dir_looked_at;
    }
}

// A file read ahead is taken back when its entry comes, also by a walk without contents.
void memory_file::read_entry_content(const file_info& info, memory_file* data)
{
    const std::unique_ptr<folder_read_ahead::file> ahead =
        f_read_ahead != nullptr && f_read_ahead->is_next(info.entry_name()) ? f_read_ahead->take() : nullptr;
    if (data != nullptr && ahead != nullptr && ahead->read) {
        data->adopt_read_content(std::move(ahead->name), std::move(ahead->bytes), ahead->size, ahead->capacity);
        return;
    }
    if (ahead != nullptr) {
        f_read_ahead->recycle(std::move(ahead->bytes), ahead->capacity);
    }
    if (data != nullptr) {
        data->read_file(uri_filename(info.entry_name()));
    }
}

// The next contents are read into the blocks of the ones before: the caller's content goes anyway.
void memory_file::recycle_content(memory_file& data) noexcept
{
    std::int64_t capacity = 0;
    std::unique_ptr<std::uint8_t[]> block = data.f_buffer.release_memory(capacity);
    f_read_ahead->recycle(std::move(block), capacity);
}

namespace {

void apply_read_only(const std::wstring& native, const std::string& text, const memory_file::file_info& info,
                     std::int32_t& error_flags)
{
    if ((info.permissions() & 0200) != 0) {
        return;
    }
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
        if ((error_flags & attribute_errors_tolerated) == 0) {
            throw memfile_exception_io("cannot SetFileAttributes() of \"" + text +
                                       "\" as expected (not running as Administrator?)");
        }
        error_flags |= attribute_error_mode;
    }
}

} // namespace

// The error flags are tested by their bit 1, so flags already reporting a failure keep tolerating.
// The access list is set first (its failure reported last, as before): Wine maps a new access list onto
// the file's mode and so would clear a read-only attribute set before it; Windows keeps the two apart.
void apply_file_attributes(const uri_filename& name, const memory_file::file_info& info, std::int32_t& error_flags)
{
    const std::wstring native = name.os_filename().native_text();
    const std::string text = name.input_text_without_password();
    const bool access_set =
        (error_flags & attribute_access_set) != 0 || zodu_compatibility::set_standard_file_access(native) != 0;
    apply_read_only(native, text, info, error_flags);
    if (!access_set) {
        if ((error_flags & attribute_errors_tolerated) == 0) {
            throw memfile_exception_io("cannot chown owner/group of \"" + text +
                                       "\" as expected (not running as Administrator/root?)");
        }
        error_flags |= attribute_error_owner;
    }
}

} // namespace memfile
