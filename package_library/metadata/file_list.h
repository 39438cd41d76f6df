// File lists: the values of the Files, Conffiles and Checksums fields parsed into file entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_library/foundation/zodu_exception.h"

namespace zodu_control {

// The line formats of a file list.
constexpr std::int32_t file_format_undefined = -1; // an entry not read from a line
constexpr std::int32_t file_format_any = 0;        // chosen line by line from the word count
constexpr std::int32_t file_format_list = 1;       // "list": the line is the file name
constexpr std::int32_t file_format_modelist = 2;   // "modelist": mode, file name
constexpr std::int32_t file_format_conffiles = 3;  // "conffiles": file name, checksum
constexpr std::int32_t file_format_md5sum = 4;     // "md5sum" or "sources": checksum, size, file name
constexpr std::int32_t file_format_sha1 = 5;       // "sha1": checksum, size, file name
constexpr std::int32_t file_format_sha256 = 6;     // "sha256": checksum, size, file name
constexpr std::int32_t file_format_longlist = 7;   // "longlist": mode, size, checksum, file name
constexpr std::int32_t file_format_metadata = 8;   // mode, user/uid, group/gid, size or device, mtime, file name

// Unix file-mode bits of file_entry::mode().
constexpr std::uint16_t file_mode_regular = 0x8000;
constexpr std::uint16_t file_mode_directory = 0x4000;
constexpr std::uint16_t file_mode_character_device = 0x2000;

// One file of a list. Every setter takes one word of a line and throws
// zodu_control_exception_invalid (1013) with its message when the word is malformed.
class file_entry {
public:
    void set_format(std::int32_t format) { f_format = format; }
    void set_filename(const std::string& name) { f_filename = name; }
    void set_checksum(const std::string& checksum) { f_checksum = checksum; }
    // "-" (mode 0) or the ten characters of a long listing ("drwxr-sr-x").
    void set_mode(const std::string& word);
    // "-" or an empty word (0), else decimal digits up to 2147483647.
    void set_size(const std::string& word);
    // name/uid cut at the first "/"; a word without "/" goes whole to both parts.
    void set_user(const std::string& word);
    // "-" gives the empty name.
    void set_user_name(const std::string& word);
    // "-" gives -1, an empty word 0, else decimal digits up to 2147483647.
    void set_uid(const std::string& word);
    // name/gid, as set_user.
    void set_group(const std::string& word);
    void set_group_name(const std::string& word);
    void set_gid(const std::string& word);
    // major,minor: two non-empty parts, each "-" (-1) or decimal digits up to 2147483647.
    void set_device(const std::string& word);
    // "-" (0), YYYYmmDD or YYYYmmDDTHHMMSS as local time without daylight-saving time (0 when not convertible).
    void set_mtime(const std::string& word);

    std::int32_t format() const { return f_format; }
    const std::string& filename() const { return f_filename; }
    std::uint16_t mode() const { return f_mode; }
    const std::string& user() const { return f_user; }
    // -1 when written "-".
    std::int32_t uid() const { return f_uid; }
    const std::string& group() const { return f_group; }
    // -1 when written "-".
    std::int32_t gid() const { return f_gid; }
    std::int64_t size() const { return f_size; }
    // -1 when undefined.
    std::int32_t device_major() const { return f_device_major; }
    std::int32_t device_minor() const { return f_device_minor; }
    // Seconds since 1970-01-01 00:00 UTC; 0 when undefined.
    std::int64_t mtime() const { return f_mtime; }
    const std::string& checksum() const { return f_checksum; }

private:
    std::int32_t f_format = file_format_undefined;
    std::string f_filename;
    std::uint16_t f_mode = 0;
    std::string f_user;
    std::int32_t f_uid = 0;
    std::string f_group;
    std::int32_t f_gid = 0;
    std::int64_t f_size = 0;
    std::int32_t f_device_major = -1;
    std::int32_t f_device_minor = -1;
    std::int64_t f_mtime = 0;
    std::string f_checksum;
};

// The entries of one file-list value, named after the field it comes from.
class file_entry_list {
public:
    // An empty list; name (the field's name) chooses the format of a value without a format line.
    explicit file_entry_list(const std::string& name);

    // Appends one entry per line of value; throws zodu_control_exception_invalid (1013) at the first
    // bad line, keeping the entries appended before it.
    void parse_list(const std::string& value);

    const std::vector<file_entry>& entries() const { return f_entries; }
    const std::string& name() const { return f_name; }

private:
    std::vector<file_entry> f_entries;
    std::string f_name;
};

} // namespace zodu_control
