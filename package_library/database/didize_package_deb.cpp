// Reading a package file: the ar members, the control archive and the data archive.
#include "package_library/database/didize_package.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "package_library/database/install_target.h"
#include "package_library/database/package_database.h"
#include "package_library/database/package_names.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/md5.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/tar_data_digests.h"
#include "package_library/foundation/tar_format.h"
#include "package_library/foundation/windows_name_key.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_util.h"

namespace didize {

namespace {

using memfile::memory_file;

std::uint8_t source_compression(std::int32_t format)
{
    switch (format) {
    case memfile::format_gz:
        return 1;
    case memfile::format_bz2:
        return 2;
    case memfile::format_lzma:
        return 3;
    case memfile::format_xz:
        return 4;
    default:
        return 0;
    }
}

// The compression of size bytes of data in format this library cannot decode, by its leading bytes;
// null for anything else.
const char* undecodable_compression(std::int32_t format, const std::uint8_t* bytes, std::int64_t size)
{
    if (format == memfile::format_xz) {
        return "xz";
    }
    if (format == memfile::format_lzma) {
        return "lzma";
    }
    if (size >= 4 && std::memcmp(bytes, "\x28\xB5\x2F\xFD", 4) == 0) {
        return "zstd";
    }
    if (size >= 4 && std::memcmp(bytes, "\x04\x22\x4D\x18", 4) == 0) {
        return "lz4";
    }
    return nullptr;
}

const char* undecodable_compression(memory_file& data)
{
    const std::int64_t size = data.content_size();
    return undecodable_compression(data.data_format(), size > 0 ? data.buffer().mapped_data() : nullptr, size);
}

// An ar member's content as a memory file of its own (a copy), as read_next_entry() gives it.
void take_member(memory_file& data, const std::uint8_t* content, std::int64_t size)
{
    if (content == nullptr) {
        data.reset();
    } else {
        data.assign_content(content, size);
    }
}

// An archive without entries has no tar header to be detected by: nothing but zero bytes.
bool is_empty_archive(memory_file& data)
{
    const std::int64_t size = data.content_size();
    const std::uint8_t* bytes = size > 0 ? data.buffer().mapped_data() : nullptr;
    for (std::int64_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A data-archive name made absolute must stay below the installation root; the name as read also
// passes the member-name rules (no device, stream, trailing dot or blank, leading "~").
void check_data_name(const std::string& original, const std::string& absolute)
{
    bool bad = !original.empty() && (original.front() == '/' || !zodu_util::is_contained_member_name(original));
    std::size_t start = 1;
    while (!bad && start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos) {
            end = absolute.size();
        }
        const std::string segment = absolute.substr(start, end - start);
        bad = segment == ".." || segment.find_first_of("\\:") != std::string::npos;
        start = end + 1;
    }
    if (bad) {
        throw didize_exception_invalid("the .deb data file includes the file \"" + original +
                                       "\" whose name leaves the installation folder (absolute names, .., \\ and "
                                       "drive letters are not allowed)");
    }
}

// The database's own package is "core": a package file of that name (in any case, as the folder
// ignores it) would replace it.
void check_not_core(zodu_control::binary_control_file& control)
{
    if (!control.has_field("Package")) {
        return;
    }
    std::string name = control.field_value("Package");
    for (char& c : name) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (name == "core") {
        throw didize_exception_invalid("the package name \"" + control.field_value("Package") +
                                       "\" is reserved for the package database's own core package");
    }
}

// Configuration files are written below the installation folder like the data: a name that could
// leave it is refused before anything is written. Empty lines name nothing. The names, for the check
// against the data archive.
std::vector<std::string> checked_conffile_names(memory_file& conffiles)
{
    std::vector<std::string> names;
    std::int64_t offset = 0;
    std::string line;
    while (conffiles.read_text_line(offset, line)) {
        if (line.empty()) {
            continue;
        }
        if (!zodu_util::is_contained_member_name(install_target::relative_name(line))) {
            throw didize_exception_invalid("the conffiles file names \"" + line +
                                           "\" which leaves the installation folder (.., \\, :, device names "
                                           "and a leading ~ are not allowed)");
        }
        names.push_back(line);
    }
    return names;
}

// The md5sums list is read when the package is configured or upgraded later: a line it could not read
// then is refused now, before anything of the package is written.
void check_md5sums(memory_file& md5sums)
{
    std::map<std::string, std::string> sums;
    try {
        zodu_util::load_md5sums_map(sums, md5sums);
    } catch (const zodu_util::zodu_util_exception& error) {
        throw didize_exception_invalid(std::string("the md5sums file of this package is invalid: ") + error.what());
    }
}

// One entry of a data archive while it is read: its record, its header's offset and its data's.
struct data_entry {
    memory_file::file_info info;
    std::int64_t position = 0;
    std::int64_t data_offset = -1; // -1: no data
    unsigned char digest[16] = {};
    bool digested = false;
};

// Below this many data bytes the digests are computed by the reading thread alone.
constexpr std::int64_t kThreadedDigestBytes = std::int64_t{16} << 20;

std::int64_t padded_to_block(std::int64_t size)
{
    return (size + memfile::tar_block_size - 1) / memfile::tar_block_size * memfile::tar_block_size;
}

// The MD5 of each entry with data and of the whole archive (size bytes), from the archive's bytes,
// unless known already (archive_known, the digests of known); a large archive is digested by several
// threads: one for the whole, the others taking the next entry not taken yet.
void set_data_digests(std::vector<data_entry>& entries, const std::uint8_t* bytes, std::int64_t size,
                      unsigned char archive_md5[16], bool archive_known, const memfile::tar_data_digests* known)
{
    const auto digest_archive = [&] {
        md5_context md5;
        md5.add(bytes, static_cast<std::uint64_t>(size));
        md5.digest(archive_md5);
    };
    std::int64_t total = 0;
    for (data_entry& entry : entries) {
        if (entry.data_offset >= 0) {
            entry.digested = known != nullptr && known->find(entry.data_offset, entry.info.data_size(), entry.digest);
            total += entry.digested ? 0 : entry.info.data_size();
        }
    }
    std::atomic<std::size_t> next{0};
    const auto digest_entries = [&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            data_entry& entry = entries[i];
            if (entry.data_offset >= 0 && !entry.digested) {
                md5_context md5;
                md5.add(bytes + entry.data_offset, static_cast<std::uint64_t>(entry.info.data_size()));
                md5.digest(entry.digest);
            }
        }
    };
    const unsigned helpers = total < kThreadedDigestBytes ? 0 : std::min(3u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    bool archive_done = archive_known;
    try {
        if (helpers > 0 && !archive_done) {
            threads.emplace_back(digest_archive);
            archive_done = true;
        }
        while (threads.size() < helpers) {
            threads.emplace_back(digest_entries);
        }
    } catch (const std::system_error&) {
        // Fewer threads: the others and this one digest what is left.
    }
    if (!archive_done) {
        digest_archive();
    }
    digest_entries();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (data_entry& entry : entries) {
        if (entry.data_offset >= 0) {
            entry.info.set_md5(entry.digest);
        }
    }
}

} // namespace

void didize_package::claim_name(const std::string& name, const char* duplicate_message)
{
    if (f_files.count(name) != 0 || !f_folded_names.insert(zodu_filename::windows_name_key(name)).second) {
        throw didize_exception_invalid(duplicate_message);
    }
}

didize_package::file_pointer_t didize_package::add_record(const std::string& name, const memory_file::file_info& info)
{
    auto record = std::make_shared<didize_file>();
    record->index_offset = f_index.content_size();
    record->entry = info;
    f_files[name] = record;
    return record;
}

void didize_package::read_deb(memory_file& deb)
{
    check_unread();
    f_index.create(memfile::format_didize);
    f_index.set_package_path(f_package_folder);
    deb.rewind_entries(zodu_filename::uri_filename(), false);
    memory_file::file_info info;
    // The members are read in place: only the small ones and the uncompressed archives are copied.
    const std::uint8_t* content = nullptr;
    memory_file data;
    bool seen_binary = false;
    bool seen_control = false;
    bool seen_data = false;
    while (deb.read_next_entry(info, content)) {
        const std::string name = info.entry_name();
        if (name.find('/') != std::string::npos) {
            throw didize_exception_invalid("the .deb file includes a file with a slash (/) character");
        }
        check_member_name(name, "the .deb member");
        info.set_source_compression(source_compression(
            content == nullptr ? memfile::format_undefined : memfile::detect_data_format(content, info.data_size())));
        if (name == "debian-binary") {
            take_member(data, content, info.data_size());
            read_debian_binary(info, data);
            seen_binary = true;
        } else if (starts_with(name, "control.tar")) {
            read_archive_member(info, content, "control.tar");
            seen_control = true;
        } else if (starts_with(name, "data.tar")) {
            read_archive_member(info, content, "data.tar");
            seen_data = true;
        } else {
            claim_name(name, "the .deb control files include two files with the same name");
            add_record(name, info);
            take_member(data, content, info.data_size());
            f_index.append_file(info, data);
        }
    }
    if (!seen_binary) {
        throw didize_exception_invalid("the debian-binary file was not found in this package");
    }
    if (!seen_control) {
        throw didize_exception_invalid("the control.tar.gz file was not found in this package");
    }
    if (!seen_data) {
        throw didize_exception_invalid("the data.tar.gz file was not found in this package");
    }
    check_conffiles_in_data();
    f_index.save_file(f_package_folder.joined_with("index.didize"), true, true);
}

// The configuration is put in place from the ".zodu-new" copy the unpack writes of each one: a name
// the data archive does not hold as a file would fail the configuration after the files are written.
void didize_package::check_conffiles_in_data() const
{
    for (const std::string& name : f_conffile_names) {
        const auto found = f_files.find("/" + install_target::relative_name(name));
        if (found == f_files.end() || !memfile::file_type_has_data(found->second->entry.file_type())) {
            throw didize_exception_invalid("the conffiles file names \"" + name +
                                           "\", which is not a file of the package's data archive");
        }
    }
}

void didize_package::read_debian_binary(memory_file::file_info& info, memory_file& data)
{
    claim_name("debian-binary", "the .deb control files include two files with the same name");
    add_record("debian-binary", info);
    if (data.content_size() != 4) {
        throw didize_exception_invalid("invalid debian-binary file size, it must be 4 bytes");
    }
    const std::uint8_t* bytes = data.buffer().mapped_data();
    if (bytes == nullptr) {
        throw didize_exception_invalid("reading the debian-binary file failed");
    }
    if (std::memcmp(bytes, "2.0\n", 4) != 0) {
        throw didize_exception_invalid("the debian-binary file is not version 2.0");
    }
}

// The record keeps the member's own name and compressed size; the index and the folder get the
// uncompressed archive under its plain name. A compressed member is decoded straight from the package,
// the data archive's digest computed while it is decoded.
void didize_package::read_archive_member(memory_file::file_info& info, const std::uint8_t* content,
                                         const char* stored_name)
{
    const std::string member = info.entry_name();
    claim_name(stored_name, "the .deb control files include two files with the same name");
    const std::int64_t size = content == nullptr ? 0 : info.data_size();
    const std::int32_t format = memfile::detect_data_format(content, size);
    if (const char* method = undecodable_compression(format, content, size)) {
        throw didize_exception_compatibility("the .deb member \"" + member + "\" is compressed with " + method +
                                             ", which cannot be decompressed here");
    }
    add_record(stored_name, info);
    const bool control = std::strcmp(stored_name, "control.tar") == 0;
    const bool compressed = format == memfile::format_gz || format == memfile::format_bz2;
    memory_file tar;
    // The data archive's digests are computed while it is decompressed, beside the decoding.
    memfile::digest_reader whole;
    memfile::tar_data_digests entries;
    if (compressed) {
        memory_file::decompress_view(content, size, format, tar,
                                     control ? std::vector<memfile::decompressed_reader*>()
                                             : std::vector<memfile::decompressed_reader*>{&whole, &entries});
        if (const char* method = undecodable_compression(tar)) {
            throw didize_exception_compatibility("the .deb member \"" + member + "\" holds data compressed with " +
                                                 method + ", which cannot be decompressed here");
        }
    } else {
        take_member(tar, content, size);
    }
    if (tar.data_format() != memfile::format_tar) {
        if (!is_empty_archive(tar)) {
            throw didize_exception_invalid("the .deb member \"" + member + "\" is not a tar archive");
        }
        throw didize_exception_invalid(control ? "the control file was not found in this package"
                                               : "the data.tar.gz file cannot be empty");
    }
    info.set_entry_name(stored_name);
    if (control) {
        f_index.append_file(info, tar);
        read_control_tar(tar);
    } else {
        read_data_tar(info, tar, compressed ? &whole : nullptr, compressed ? &entries : nullptr);
    }
}

void didize_package::read_control_tar(memory_file& tar)
{
    tar.rewind_entries(zodu_filename::uri_filename(), false);
    memory_file::file_info info;
    memory_file content;
    while (tar.read_next_entry(info, &content)) {
        std::string name = info.entry_name();
        if (info.file_type() == memfile::file_type_directory && (name == "." || name == "./")) {
            continue;
        }
        if (info.file_type() != memfile::file_type_regular) {
            throw didize_exception_invalid("unexpected file in control.tar.gz (unsupported type)");
        }
        if (name.size() > 2 && starts_with(name, "./")) {
            name.erase(0, 2);
        }
        if (name.find('/') != std::string::npos) {
            throw didize_exception_invalid("unexpected file in control.tar.gz (included in a sub-directory)");
        }
        check_member_name(name, "the control archive file");
        claim_name(name, "the .deb control files include two files with the same name");
        info.set_entry_name(name);
        add_record(name, info);
        f_index.append_file(info, content);
        if (name == "control") {
            read_fields(f_control, content);
            f_control_read = true;
        } else if (name == "md5sums") {
            check_md5sums(content);
            f_md5sums_read = true;
        } else if (name == "conffiles") {
            f_conffile_names = checked_conffile_names(content);
        }
    }
    if (!f_control_read) {
        throw didize_exception_invalid("the control file was not found in this package");
    }
    check_not_core(f_control);
    if (!f_md5sums_read) {
        throw didize_exception_invalid("the md5sums file was not found in this package");
    }
    add_initial_status();
}

void didize_package::add_initial_status()
{
    static const char kStatus[] = "X-Status: unknown\n";
    memory_file status;
    status.create(memfile::format_other);
    status.append_bytes(kStatus, sizeof(kStatus) - 1);
    f_index.append_file(database_file_entry("zodu-status", status.content_size()), status);
    read_fields(f_status, status);
}

// Entries are read without copying their data: the MD5s come straight from the archive's bytes. Names
// are checked first, in archive order; the digests of a large archive are shared out among threads.
void didize_package::read_data_tar(const memory_file::file_info& archive_info, memory_file& tar,
                                   const memfile::digest_reader* known_whole,
                                   const memfile::tar_data_digests* known_entries)
{
    tar.rewind_entries(zodu_filename::uri_filename(), false);
    std::vector<data_entry> entries;
    for (;;) {
        const std::int64_t position = tar.dir_pos();
        data_entry entry;
        if (!tar.read_next_entry(entry.info, nullptr)) {
            break;
        }
        const std::string original = entry.info.entry_name();
        const std::string name =
            original.size() >= 2 && starts_with(original, "./") ? original.substr(1) : "/" + original;
        check_data_name(original, name);
        if (memfile::file_type_has_data(entry.info.file_type())) {
            entry.data_offset = tar.dir_pos() - padded_to_block(entry.info.data_size());
        }
        entry.info.set_entry_name(name);
        claim_name(name, "the .deb data file includes two files with the same name (including path)");
        entry.position = position;
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) {
        throw didize_exception_invalid("the data.tar.gz file cannot be empty");
    }
    unsigned char archive_md5[16];
    if (known_whole != nullptr) {
        known_whole->digest(archive_md5);
    }
    set_data_digests(entries, tar.buffer().mapped_data(), tar.content_size(), archive_md5, known_whole != nullptr,
                     known_entries);
    // Saving the archive moves its data: its bytes are not used after this.
    f_index.append_file(archive_info, tar, archive_md5);
    memory_file no_content;
    for (data_entry& entry : entries) {
        add_record(entry.info.entry_name(), entry.info)->data_position = entry.position;
        f_index.append_file(entry.info, no_content);
    }
}

} // namespace didize
