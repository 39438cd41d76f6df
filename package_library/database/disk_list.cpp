// The drives that can receive an installation's files: listed with the wide-character Win32 calls.
#include "package_library/database/disk_list.h"

#include <windows.h>

#include <stdexcept>

#include "package_library/foundation/libutf8.h"

using zodu_filename::uri_filename;

namespace {

// Counted in wide characters, not bytes, as GetCurrentDirectoryW expects.
constexpr DWORD kDirectoryBufferSize = 4096;

bool is_ascii_letter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Plain range tests do not depend on the locale and are well defined for negative char values,
// such as the bytes of UTF-8 text.
bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The free bytes the process may use and the cluster size of a root ("c:\"); false when the system
// cannot report them.
bool read_free_space(const std::wstring& root, std::uint64_t& free_space, std::uint32_t& block_size)
{
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD total_clusters = 0;
    if (!GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &total_clusters)) {
        return false;
    }
    // A cluster of 8 sectors of 512 bytes gives a block size of 4096.
    block_size = sectors_per_cluster * bytes_per_sector;
    ULARGE_INTEGER available;
    // Preferred because it reports the bytes available to the calling user, which a quota can make
    // smaller than the free space of the disk. The fallback widens to 64 bits before multiplying,
    // so large disks do not overflow.
    if (GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) {
        free_space = available.QuadPart;
    } else {
        free_space = static_cast<std::uint64_t>(free_clusters) * block_size;
    }
    return true;
}

bool is_read_only_volume(const std::wstring& root)
{
    DWORD flags = 0;
    // A volume whose flags cannot be read counts as writable.
    return GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_READ_ONLY_VOLUME) != 0;
}

} // namespace

disk_t::disk_t(const uri_filename& root, std::uint64_t free_space, std::uint32_t block_size)
    : f_root(root), f_free_space(free_space), f_block_size(block_size)
{
}

// A plain prefix test on the text: "c:/" matches "c:/a/b" but not "d:/a".
bool disk_t::match_path(const uri_filename& path) const
{
    const std::string root = f_root.to_text(false);
    return path.to_text(false).compare(0, root.size(), root) == 0;
}

disk_list::disk_list(package_database& manager, didize_install& transaction)
{
    static_cast<void>(manager);
    static_cast<void>(transaction);
    // The drives must be listed first, because the current drive is looked up among them and kept
    // as a pointer to one.
    list_drives();
    find_current_drive();
}

void disk_list::list_drives()
{
    const DWORD present = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for drive A, so a mask of 4 has only bit 2 set and gives the letter c.
        if ((present & (DWORD{1} << letter)) == 0) {
            continue;
        }
        const wchar_t drive = static_cast<wchar_t>(L'a' + letter);
        const std::wstring root{drive, L':', L'\\'};
        const UINT type = GetDriveTypeW(root.c_str());
        // Network, CD-ROM and RAM drives are left out. Working from one of these later fails in
        // find_current_drive().
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) {
            continue;
        }
        std::uint64_t free_space = 0;
        std::uint32_t block_size = 0;
        if (!read_free_space(root, free_space, block_size)) {
            continue;
        }
        // Stored in lowercase with a forward slash, the form find_disk() compares with, while the
        // Win32 calls above get the backslash form.
        const std::string root_text{static_cast<char>('a' + letter), ':', '/'};
        f_drives.emplace_back(uri_filename(root_text), free_space, block_size);
        if (is_read_only_volume(root)) {
            f_drives.back().set_read_only();
        }
    }
}

void disk_list::find_current_drive()
{
    wchar_t buffer[kDirectoryBufferSize];
    const DWORD length = GetCurrentDirectoryW(kDirectoryBufferSize, buffer);
    // The call returns 0 on failure and the needed size when the buffer is too small, so neither
    // result may be used as a text length.
    if (length == 0 || length >= kDirectoryBufferSize) {
        throw std::runtime_error("failed reading current working directory (more than 4096 character long?)");
    }
    std::wstring directory(buffer, length);
    if (directory.size() < 3) {
        throw std::runtime_error("the name of the current working directory is too short");
    }
    // A network path such as "\\server\share" starts with a backslash and is refused here.
    if (!is_ascii_letter(directory[0]) || directory[1] != L':' || directory[2] != L'\\') {
        throw std::runtime_error("the name of the current working directory does not start with a drive name (are you "
                                 "on a network drive? this is not currently supported.)");
    }
    if (directory[0] >= L'A' && directory[0] <= L'Z') {
        directory[0] = static_cast<wchar_t>(directory[0] - L'A' + L'a');
    }
    // Only the slash after the colon is changed, because just the "c:/" prefix matters for the
    // lookup.
    directory[2] = L'/';
    const std::string text = libutf8::wide_to_utf8(directory);
    f_current_drive = find_disk(text);
    // The text has a drive prefix, so find_disk() cannot fall back to the still unset current
    // drive; null means the drive was not listed.
    if (f_current_drive == nullptr) {
        throw std::runtime_error("the name of the drive found in the current working directory \"" + text +
                                 "\" is not defined in the list of existing directories");
    }
}

// A path without a full drive prefix, such as "a/b" or "c:", belongs to the current drive. With a
// prefix the longest matching root wins, and null is returned when no listed drive matches, so
// callers must test for it.
disk_t* disk_list::find_disk(const std::string& path)
{
    if (path.size() <= 2 || path[1] != ':' || path[2] != '/' || !is_ascii_letter(path[0])) {
        return f_current_drive;
    }
    const uri_filename name(path);
    disk_t* found = nullptr;
    std::size_t found_length = 0;
    for (disk_t& disk : f_drives) {
        const std::size_t length = disk.get_root().to_text(false).size();
        if (disk.match_path(name) && (found == nullptr || length > found_length)) {
            found = &disk;
            found_length = length;
        }
    }
    return found;
}
