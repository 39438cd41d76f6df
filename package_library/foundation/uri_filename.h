// File names and URIs: the parsed name value of the package library and its operating-system form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "package_library/foundation/zodu_exception.h"

namespace zodu_filename {

// A file's status in Unix terms, as read from the operating system.
struct status_record {
    struct time_value {
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
    };

    bool valid = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int32_t mode = 0;
    std::uint64_t link_count = 0;
    std::int32_t user_id = 0;
    std::int32_t group_id = 0;
    std::uint64_t special_device = 0;
    std::int64_t size = 0;
    time_value access_time;
    time_value modification_time;
    time_value change_time;

    // Type and permission bits (S_IFDIR 040000, S_IFREG 0100000, low 9 bits permissions).
    std::int32_t get_mode() const { return mode; }
    // Size in bytes.
    std::int64_t get_size() const { return size; }
    // Always 0 on MS-Windows.
    std::int32_t get_user_id() const { return user_id; }
    // Always 0 on MS-Windows.
    std::int32_t get_group_id() const { return group_id; }
    // Major number in bits 8-15, minor in bits 0-7.
    std::uint64_t get_special_device() const { return special_device; }
    // Seconds since 1970-01-01 UTC of the last modification.
    std::int64_t get_modification_time() const { return modification_time.seconds; }
};

// One name in operating-system form: UTF-8 and UTF-16, each converted from the other on first demand.
class os_filename_t {
public:
    // State 0: no form is set.
    os_filename_t() = default;
    // State 1: only the UTF-8 form is set.
    explicit os_filename_t(const std::string& utf8);
    // State 2: only the UTF-16 form is set.
    explicit os_filename_t(const std::wstring& utf16);

    // Sets the UTF-16 form (state 2); the UTF-8 form is recomputed on demand.
    os_filename_t& operator=(const std::wstring& utf16);

    // 0 undefined, 1 UTF-8 only, 2 UTF-16 only, 3 both.
    int state() const { return f_state; }
    // Each throws std::logic_error "this os_filename_t object was not defined" in state 0.
    std::string utf8_text() const;
    std::wstring utf16_text() const;
    // The form given to the MS-Windows wide-character functions (the UTF-16 form).
    std::wstring native_text() const;

private:
    void require_defined() const;

    mutable int f_state = 0;
    mutable std::string f_utf8;
    mutable std::wstring f_utf16;
};

// Percent-encodes a URI path: "%", control characters, blanks, "#", "?", "\" and bytes above 126.
std::string uri_encode(const std::string& text);
// Decodes "%" and two hex digits into one byte; every other byte ("+" too) stays as it is.
std::string uri_decode(const std::string& text);

// A parsed file name or URI. A value type; operations return new names instead of changing this one.
class uri_filename {
public:
    using query_map = std::map<std::string, std::string>;

    // The empty name.
    uri_filename() = default;
    // The empty name for null or "", else the parse of the text (throws as parse_text).
    uri_filename(const char* text);
    uri_filename(const std::string& text);

    // Replaces every part by the parse of text and drops both caches; throws
    // zodu_filename_exception_parameter (or the socket start-up error) and then leaves this unchanged.
    void parse_text(const std::string& text);
    // Resets to the empty name.
    void clear();

    // The text the name was made from (after "~" expansion); empty for an empty name.
    std::string input_text() const { return f_input_text; }
    // The input text without the password of its credentials (and the ":" before it): the only form
    // of a name's text that messages and traces may show.
    std::string input_text_without_password() const;
    std::string scheme_part() const { return f_scheme; }
    std::string user_part() const { return f_user; }
    std::string password_part() const { return f_password; }
    std::string domain_part() const { return f_domain; }
    // Decimal digits, empty when none or when it is the scheme's well-known port.
    std::string port_part() const { return f_port; }
    // Share of an "smb"/"smbs" URI or of a UNC name, else empty.
    std::string share_part() const { return f_share; }
    // Upper-case drive letter, or 0.
    char drive_letter() const { return f_drive; }
    // The last segment.
    std::string basename_part() const { return f_basename; }
    // The extension, without its dot.
    std::string last_extension() const { return f_extension; }
    // The text after "#" of a URI.
    std::string anchor_part() const { return f_anchor; }
    // The query variables of a URI, in byte order of their names.
    const query_map& query_variables() const { return f_query_variables; }
    std::size_t segment_count() const { return f_segments.size(); }
    // The caller guarantees index < segment_count().
    std::string segment_at(std::size_t index) const { return f_segments[index]; }
    // True for a name to be looked up among installed packages.
    bool is_bare_package_name() const { return f_is_bare_package_name; }
    // False for an empty name; true for every scheme but "file"; for "file" when the path begins with "/".
    bool has_absolute_path() const;
    // True for "file", "smb" and "smbs": names the operating system can open.
    bool is_direct_path() const;

    // ---- Composition: texts built from the parts ----

    // The path; with_drive puts drive_prefix(drive, has_absolute_path()) before it.
    // Throws the ZODU_SUBST errors (std::runtime_error) when a drive prefix is computed.
    std::string path_part(bool with_drive) const;
    // The directory; with_drive puts the drive prefix before it, chosen as for path_part.
    std::string directory_part(bool with_drive) const;
    // The text put before a path of this drive: "" without letter, the ZODU_SUBST substitute path
    // (plus the drive's current directory when not absolute), else the letter and ":".
    static std::string drive_prefix(char drive, bool absolute);

    // The whole name as text ("" for an empty name), which parses back to the same parts; native turns
    // "/" into "\" in plain "file" names. URI path segments are percent-encoded ("/" inside one too),
    // query and anchor are written as stored; a "file" name with a query, an anchor or the bare flag
    // on an absolute path is written as a file URI. The password is part of the text (never show it).
    std::string to_text(bool native) const;
    // This name with name appended as a child (parse of the composed text; throws its parse errors).
    uri_filename joined_with(const std::string& name) const;
    // This name with text appended to the path without separator (".zodu-new"); throws parse errors.
    uri_filename with_suffix(const std::string& text) const;
    // The same with the number's decimal text.
    uri_filename with_suffix(std::uint32_t number) const;
    // The basename without its extension; without last_only a ".gz", ".bz2", ".lzma" or ".xz"
    // cuts one more extension (x.tar.gz gives x).
    std::string name_without_extension(bool last_only) const;
    // This name relative to other: the leading segments both share are removed, giving a relative
    // "file" name; a copy of this name when scheme, credentials, domain, port, share or drive differ.
    uri_filename without_common_prefix(const uri_filename& other) const;
    // True when the whole path matches the shell pattern (* ? [...] [!...]), ignoring ASCII case;
    // "/" and "\" in the pattern match either separator.
    bool matches_pattern(const char* pattern) const;

    // ---- Operating-system operations (uri_filename_os.cpp, temp_directory.cpp) ----
    // Every one that needs the native name throws zodu_filename_exception_parameter for a name that
    // is not direct or whose share cannot be connected.

    // The name in the form the wide-character functions accept; connects an "smb"/"smbs" share first.
    os_filename_t os_filename() const;
    // 0 and the (cached) status, or -1 with errno 2 (missing), 1 (access denied) or 22 (other).
    int os_file_status(status_record& status) const;
    // The mode, size and times of os_file_status from one query by name, without device, inode, link
    // count and change time (left 0) and without caching; 0, or -1 with errno as os_file_status.
    int os_file_attributes(status_record& status) const;
    // The status os_file_attributes gives for these Windows file attributes, size and FILETIME times
    // (as a folder listing reports them).
    status_record attribute_status(std::uint32_t attributes, std::int64_t size, std::int64_t access_time,
                                   std::int64_t write_time) const;
    bool path_exists() const;
    // For names that are not direct: true when not a bare package name and without extension.
    bool is_directory() const;
    bool is_regular_file() const;
    // The folder that holds this name, as a name of the same scheme, domain, share and drive.
    uri_filename parent_directory() const;
    // Creates the directory and its missing parents (the mode is ignored on MS-Windows).
    void mkdir_p(int mode) const;
    // The absolute real path of a "file" name (cached); other names come back as copies.
    uri_filename resolved_path() const;
    // Renames without replacing an existing destination; false on failure, or throws when asked.
    bool os_move_to(const uri_filename& destination, bool throw_on_failure);
    // Soft links are refused on MS-Windows (throws std::runtime_error).
    void os_make_soft_link(const uri_filename& other) const;
    // Deletes one file (read-only files too); false when it did not exist; throws for other failures.
    bool os_delete_file();
    // Deletes the file or the whole tree; a dry run writes trace lines to stderr and deletes nothing.
    // False when the name did not exist; throws for other failures.
    bool os_unlink_rf(bool dry_run);
    // The process's current directory ("...undefined folder..." when it cannot be read).
    static uri_filename current_directory();
    // The process-wide temporary directory ".../zodu-PID", or its sub-directory; removed at exit.
    static uri_filename temp_directory(const std::string& sub_directory, bool create);

private:
    friend class uri_filename_parser;

    void drop_caches() const;
    // True when the text is written as a URI (every scheme but "file"; a "file" name that a plain
    // path cannot carry).
    bool composed_as_uri() const;
    // The percent-encoded path of the URI form, one encoded text per segment.
    std::string uri_path_text() const;
    // The whole text with path_text (already encoded for the URI form) in place of the path.
    std::string text_with_path(const std::string& path_text, bool native) const;
    // A copy of this name with another path (same scheme, credentials, domain, share and drive).
    uri_filename with_path(const std::string& path) const;

    std::string f_input_text;
    std::string f_scheme;
    std::string f_user;
    std::string f_password;
    std::string f_domain;
    std::string f_port;
    std::string f_share;
    bool f_is_bare_package_name = false;
    char f_drive = 0;
    std::vector<std::string> f_segments;
    std::string f_directory;
    std::string f_path;
    std::string f_basename;
    std::string f_extension;
    std::string f_anchor;
    query_map f_query_variables;
    // Filled on demand by the operating-system operations; dropped by parse_text and clear.
    mutable status_record f_cached_status;
    mutable std::string f_cached_real_path;
};

} // namespace zodu_filename
