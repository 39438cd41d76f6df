// Entries of disk folders: the folder walk, file status and shell links, and applying an entry's mode.
#include "package_library/foundation/file_info.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/zodu_compatibility.h"

namespace memfile {

namespace {

using zodu_filename::uri_filename;

constexpr std::int32_t kTypeBits = 0xF000;

// Releases a COM interface when it goes.
template <class Interface>
class com_ptr {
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
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out()))
        || FAILED(link->QueryInterface(IID_IPersistFile, file.out()))
        || FAILED(file->Load(name.os_filename().native_text().c_str(), STGM_READ))
        || FAILED(link->GetPath(target, MAX_PATH, nullptr, 0))) {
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
    return extension.size() == 3 && (extension[0] | 0x20) == 'l' && (extension[1] | 0x20) == 'n'
           && (extension[2] | 0x20) == 'k';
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
    }
    ++f_dir_count;
    ++f_dir_pos;
    return true;
}

namespace {

void apply_read_only(const std::wstring& native, const std::string& text, const memory_file::file_info& info,
                     std::int32_t& error_flags)
{
    if ((info.permissions() & 0200) != 0) {
        return;
    }
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES
        || !SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
        if ((error_flags & attribute_errors_tolerated) == 0) {
            throw memfile_exception_io("cannot SetFileAttributes() of \"" + text
                                       + "\" as expected (not running as Administrator?)");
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
    const bool access_set = (error_flags & attribute_access_set) != 0
                            || zodu_compatibility::set_standard_file_access(native) != 0;
    apply_read_only(native, text, info, error_flags);
    if (!access_set) {
        if ((error_flags & attribute_errors_tolerated) == 0) {
            throw memfile_exception_io("cannot chown owner/group of \"" + text
                                       + "\" as expected (not running as Administrator/root?)");
        }
        error_flags |= attribute_error_owner;
    }
}

} // namespace memfile
