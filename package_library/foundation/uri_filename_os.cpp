// The operations of uri_filename that reach the operating system: native names, status, directories,
// renaming and deleting.
#include "package_library/foundation/zodu_util.h"
#include "package_library/foundation/uri_filename.h"

#include <windows.h>

#include <cerrno>
#include <direct.h>
#include <iostream>
#include <vector>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/share_connection.h"
#include "package_library/foundation/uri_filename_messages.h"
#include "package_library/foundation/zodu_compatibility.h"

namespace zodu_filename {

namespace {
using zodu_util::quoted;

// Compared with a length in bytes by os_filename(): an absolute name of 245 bytes is passed on as
// it is, one of 246 gets the long form.
constexpr std::size_t long_name_threshold = 246;

std::string quoted_name(const uri_filename& name)
{
    return quoted(name.input_text_without_password());
}

[[noreturn]] void throw_io(const std::string& message)
{
    throw zodu_filename_exception_io(message);
}

// The C run-time errno a Win32 error of a file call stands for.
int errno_of_win32(DWORD error)
{
    // Callers branch on the result: ENOENT means there is nothing to delete or a folder to create,
    // and EACCES and ENOTEMPTY lead to further deletion attempts. A code moved to another group
    // changes those paths; an unlisted one becomes EINVAL, which the deleting methods report as a
    // failure.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
        return EACCES;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EINVAL;
    }
}

// Builds the root with either separator, as connecting uses backslashes and os_filename() uses
// slashes. For scheme "smbs", domain "srv", port "8443" and share "docs", the slash form is
// "//srv@SSL@8443/docs".
std::string share_root_text(const uri_filename& name, const char* separator)
{
    std::string root = separator;
    root += separator;
    root += name.domain_part();
    if (name.scheme_part() == "smbs") {
        root += "@SSL";
    }
    if (!name.port_part().empty()) {
        root += "@" + name.port_part();
    }
    return root + separator + name.share_part();
}

std::string connection_reason(unsigned long code)
{
    switch (code) {
    case ERROR_BAD_NETPATH:
        return "invalid network path";
    case ERROR_INVALID_PASSWORD:
        return "invalid password";
    default:
        return "invalid credentials or path?";
    }
}

// Connects the share of an "smb"/"smbs" name once per process.
void connect_share(const uri_filename& name)
{
    const std::string root = share_root_text(name, "\\");
    // The same root text is used for the look-up and for the mark below, so both must keep one
    // spelling. The mark is set after success alone, so a failed connection is tried again by the
    // next call.
    if (is_share_connected(root)) {
        return;
    }
    const unsigned long code = connect_share_root(root, name.user_part(), name.password_part());
    if (code != 0) {
        throw zodu_filename_exception_parameter("could not connect to " + quoted(root) + " (from " + quoted_name(name) +
                                                "); error: " + std::to_string(code) + " (" + connection_reason(code) +
                                                ")");
    }
    mark_share_connected(root);
}

// One deletion step: DeleteFileW, a read-only file made writable and deleted again, then RemoveDirectoryW
// for what is a directory. 0 or -1 with errno.
int unlink_step(const std::wstring& native)
{
    if (DeleteFileW(native.c_str())) {
        return 0;
    }
    // Read before GetFileAttributesW, which can overwrite the last error.
    int error = errno_of_win32(GetLastError());
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (error == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(native.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            error = errno_of_win32(GetLastError());
        } else if (DeleteFileW(native.c_str())) {
            return 0;
        } else {
            error = errno_of_win32(GetLastError());
            SetFileAttributesW(native.c_str(), attributes); // a file that stays keeps its read-only mark
        }
    }
    // DeleteFileW refuses a folder with an access error, so the attributes or EACCES lead here. A
    // folder that still has entries then yields ENOTEMPTY, which tells os_unlink_rf() to empty it
    // first.
    if (error == EACCES || error == EISDIR ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        if (RemoveDirectoryW(native.c_str())) {
            return 0;
        }
        error = errno_of_win32(GetLastError());
    }
    // Set last, so that no call made above can change what the caller reads.
    errno = error;
    return -1;
}

} // namespace

// Forgets the status and the resolved path. The moving and deleting methods call it, because what
// they change on disk makes both stale.
void uri_filename::drop_caches() const
{
    f_cached_status = status_record();
    f_cached_real_path.clear();
}

uri_filename uri_filename::with_path(const std::string& path) const
{
    if (f_scheme == "file") {
        // The drive is written as its letter and not through drive_prefix(), so no substitute path
        // is put into the new name.
        const std::string drive = f_drive != 0 ? std::string(1, f_drive) + ":" : std::string();
        return uri_filename(drive + path);
    }
    // The copy keeps scheme, credentials, domain, port and share; the query and anchor are dropped
    // because they belong to the old path. The path is encoded because text_with_path() writes a
    // URI for these schemes.
    uri_filename copy(*this);
    copy.f_query_variables.clear();
    copy.f_anchor.clear();
    return uri_filename(copy.text_with_path(uri_encode(path), false));
}

// The folder of an absolute name in the root ("C:/x") is the root itself, not the drive's current folder.
uri_filename uri_filename::parent_directory() const
{
    const bool in_root = f_directory.empty() && !f_path.empty() && f_path[0] == '/';
    return with_path(in_root ? "/" : f_directory);
}

// Gives a share name under its connected root, a short name as it is, and a long one with the
// extended prefix. For "smb" and "smbs" the call can open a network connection, and so can block
// or throw.
os_filename_t uri_filename::os_filename() const
{
    if (!is_direct_path()) {
        throw zodu_filename_exception_parameter("filename " + quoted_name(*this) +
                                                " is not a direct filename, os_filename() cannot work on such");
    }
    if (f_scheme == "smb" || f_scheme == "smbs") {
        connect_share(*this);
        return os_filename_t(share_root_text(*this, "/") + f_path);
    }
    const bool absolute = has_absolute_path();
    std::string text = drive_prefix(f_drive, absolute) + f_path;
    // A relative name is resolved by the system against the current directory, so that length
    // counts towards the limit too.
    const std::size_t current_length = absolute ? 0 : current_directory().to_text(false).size();
    if (text.size() + current_length < long_name_threshold) {
        return os_filename_t(text);
    }
    // The system does not resolve relative names behind the extended prefix, so the name is made
    // absolute first.
    if (!absolute) {
        text = current_directory().joined_with(text).to_text(false);
    }
    std::string long_form = "\\\\?";
    if (text.empty() || (text[0] != '/' && text[0] != '\\')) {
        long_form += "\\";
    }
    // Slashes are not converted by the system behind this prefix, so it is done here: "C:/a/b"
    // becomes "\\?\C:\a\b".
    for (char c : text) {
        long_form += c == '/' ? '\\' : c;
    }
    return os_filename_t(long_form);
}

bool uri_filename::path_exists() const
{
    // A failed status query of whatever cause counts as not existing.
    status_record status;
    return os_file_status(status) == 0;
}

bool uri_filename::is_directory() const
{
    if (!is_direct_path()) {
        // Such a name has no status to ask for, so the answer is drawn from its text: no extension
        // and no bare package flag.
        return !f_is_bare_package_name && f_extension.empty();
    }
    status_record status;
    return os_file_status(status) == 0 && (status.mode & 0170000) == 040000;
}

bool uri_filename::is_regular_file() const
{
    status_record status;
    // The mask keeps the file type and drops the permissions: 0100644 becomes 0100000.
    return os_file_status(status) == 0 && (status.mode & 0170000) == 0100000;
}

namespace {

// The mode bits of a status that name a folder.
bool is_folder_status(const status_record& status)
{
    return (status.get_mode() & 0170000) == 040000;
}

} // namespace

// One attribute query per folder level (no handle is opened); a folder that is there already, the
// common case of files unpacked side by side, costs that one query.
void uri_filename::mkdir_p(int) const
{
    // A name that is not direct skips this shortcut and goes through the levels below.
    if (status_record whole; is_direct_path() && os_file_attributes(whole) == 0 && is_folder_status(whole)) {
        return;
    }
    std::string partial;
    for (std::size_t i = 0; i < f_segments.size(); ++i) {
        if (i > 0) {
            partial += "/";
        }
        partial += f_segments[i];
        // Levels are visited from the top, so the parent is there when CreateDirectoryW, which
        // makes one level, is called. For "/a/b" the paths are "/a" and "/a/b".
        const std::string path = (!f_path.empty() && f_path[0] == '/' ? "/" : "") + partial;
        // An empty first segment of an absolute path gives the root, which cannot be created.
        if (path == "/") {
            continue;
        }
        const uri_filename part = with_path(path);
        status_record status;
        if (part.os_file_attributes(status) != 0) {
            // Relies on errno from the attribute query just made, so no other call may come
            // between. Failures other than a missing folder are not answered by creating one.
            if (errno != ENOENT) {
                throw_io("an error occured while in mkdir_p(" + quoted(path) + ")");
            }
            const os_filename_t native = part.os_filename();
            if (!CreateDirectoryW(native.native_text().c_str(), nullptr)) {
                throw_io("could not create directory " + quoted(path) + " (" + native.utf8_text() + ")");
            }
        } else if (!is_folder_status(status)) {
            throw zodu_filename_exception_compatibility("expected " + quoted(path) +
                                                        " to be a directory, found another file type instead");
        }
    }
}

uri_filename uri_filename::resolved_path() const
{
    if (f_path.empty() || f_scheme != "file") {
        return *this;
    }
    if (!f_cached_real_path.empty()) {
        return uri_filename(f_cached_real_path);
    }
    const os_filename_t native = os_filename();
    const std::wstring wide = native.native_text();
    std::vector<wchar_t> buffer(260);
    // The length excludes the terminator when the text fits, but is the needed size including it
    // when it does not. For 300 characters the first call returns 301, the buffer grows to 302 and
    // the second call returns 300. The path need not exist, as the system works on the text alone.
    DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0) {
        throw_io("could not determine the real path of " + quoted(native.utf8_text()) + " (" + quoted_name(*this) +
                 ")");
    }
    const std::string real = libutf8::wide_to_utf8(std::wstring(buffer.data(), length));
    const uri_filename result(real);
    if (!result.has_absolute_path()) {
        throw_io("system realpath() returned a non-absolute path: " + quoted(real) + " for " +
                 quoted(native.utf8_text()) + " (" + quoted_name(*this) + ")");
    }
    // Stored after the check, so a result that was refused is never cached.
    f_cached_real_path = real;
    return result;
}

bool uri_filename::os_move_to(const uri_filename& destination, bool throw_on_failure)
{
    // Both native names are taken before the move. A name that is not direct throws here, even
    // when throw_on_failure is false.
    const std::wstring from = os_filename().native_text();
    const std::wstring to = destination.os_filename().native_text();
    // The flag lets a file move to another volume by copy and delete. Without a replace flag, an
    // existing destination makes the move fail.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED)) {
        drop_caches();
        return true;
    }
    if (throw_on_failure) {
        throw_io("file " + quoted_name(*this) + " could not be renamed " + quoted_name(destination));
    }
    return false;
}

void uri_filename::os_make_soft_link(const uri_filename& other) const
{
    const std::string other_native = other.os_filename().utf8_text();
    const std::string native = os_filename().utf8_text();
    zodu_compatibility::compat_symlink(native.c_str(), other_native.c_str());
}

bool uri_filename::os_delete_file()
{
    const std::wstring native = os_filename().native_text();
    bool deleted = DeleteFileW(native.c_str()) != 0;
    int error = deleted ? 0 : errno_of_win32(GetLastError());
    // The attributes are read only when the deletion was refused: a look first costs as much again.
    const DWORD attributes = error == EACCES ? GetFileAttributesW(native.c_str()) : INVALID_FILE_ATTRIBUTES;
    // Both bits are masked so that just a read-only file matches; a read-only folder has both set
    // and is left alone.
    if (!deleted && error == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(native.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        deleted = DeleteFileW(native.c_str()) != 0;
        error = deleted ? 0 : errno_of_win32(GetLastError());
        if (!deleted) {
            // The file stays, so it gets its old attributes back.
            SetFileAttributesW(native.c_str(), attributes);
        }
    }
    // A missing file is no error: the result is false, and the caches are dropped because they may
    // still describe it.
    if (deleted || error == ENOENT) {
        drop_caches();
        return deleted;
    }
    throw_io("file " + quoted_name(*this) + " could not be removed");
}

bool uri_filename::os_unlink_rf(bool dry_run)
{
    if (!is_direct_path()) {
        os_filename(); // a dry run needs no native name, but such names are refused all the same
    }
    const auto step = [this](bool dry) {
        if (dry) {
            // A dry run reports a folder as not empty, which sends it down the same path as a real
            // deletion and so lists the entries.
            const int result = is_directory() ? -1 : 0;
            std::cerr << "uri_filename::os_unlink_rf(" << quoted_name(*this) << ", true); -> " << result << "\n";
            errno = result == -1 ? ENOTEMPTY : 0;
            return result;
        }
        return unlink_step(os_filename().native_text());
    };
    int result = step(dry_run);
    // Saved at once, because is_directory() and the listing below can change errno.
    int error = errno;
    if (result != 0 && (error == ENOTEMPTY || error == EACCES) && is_directory()) {
        {
            // The inner block closes the listing before the folder is removed; an open handle on
            // it could keep the removal from completing.
            os_dir listing(*this);
            uri_filename entry;
            while (listing.read_next_name(entry)) {
                // Entries go through this same method, so subfolders are emptied before they are
                // removed. A false result, from an entry already gone, ends the whole deletion
                // with false.
                if (!entry.os_unlink_rf(dry_run)) {
                    drop_caches();
                    return false;
                }
            }
        }
        drop_caches();
        result = step(dry_run);
        error = errno;
        if (result != 0 && (error == ENOTEMPTY || error == EACCES)) {
            if (dry_run) {
                // Nothing was removed in a dry run, so the folder still reports ENOTEMPTY; that
                // counts as success here.
                result = 0;
            } else {
                // Windows completes a deletion when the last handle to the file closes, so a
                // folder just emptied can still be refused. One more attempt follows after 200
                // milliseconds.
                Sleep(200);
                result = step(false);
                error = errno;
            }
        }
    }
    drop_caches();
    if (result == 0) {
        return true;
    }
    // Already gone is reported as false, other failures by an exception.
    if (error == ENOENT) {
        return false;
    }
    throw_io("file " + quoted_name(*this) + " could not be removed");
}

uri_filename uri_filename::current_directory()
{
    std::vector<wchar_t> buffer(32768);
    // Drive 0 is the current drive. The directory is asked for at each call, so a change is seen
    // at once. On failure a placeholder name is returned instead of an exception.
    if (_wgetdcwd(0, buffer.data(), static_cast<int>(buffer.size())) == nullptr) {
        return uri_filename("...undefined folder...");
    }
    return uri_filename(libutf8::wide_to_utf8(buffer.data()));
}

} // namespace zodu_filename
