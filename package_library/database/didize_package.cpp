// A loaded package: reading an installed package, its control-archive files and its conffiles.
#include "package_library/database/didize_package.h"

#include <ctime>

#include "package_library/foundation/file_info.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/zodu_exception.h"

namespace didize {

using memfile::memory_file;

void read_fields(zodu_field::field_file& fields, memory_file& data)
{
    fields.set_input_file(&data);
    try {
        fields.read();
    } catch (...) {
        fields.set_input_file(nullptr);
        throw;
    }
    fields.set_input_file(nullptr);
}

memory_file::file_info database_file_entry(const std::string& name, std::int64_t size)
{
    memory_file::file_info info;
    info.set_entry_name(name);
    info.set_file_type(memfile::file_type_regular);
    info.set_permissions(0644);
    info.set_owner_id(0);
    info.set_group_id(0);
    info.set_data_size(size);
    info.set_modified_time(static_cast<std::int64_t>(std::time(nullptr)));
    return info;
}

didize_package::didize_package(package_database* database, const zodu_filename::uri_filename& package_path,
                               state_pointer_t state)
    : f_database(database), f_package_path(package_path), f_control(std::move(state))
{
}

didize_package::~didize_package() = default;

void didize_package::check_unread() const
{
    if (f_index.content_size() != 0) {
        throw didize_exception_invalid("this package was already read (size != 0)");
    }
    if (f_package_folder.input_text().empty()) {
        throw didize_exception_invalid("database package path is still undefined");
    }
}

void didize_package::load_installed()
{
    check_unread();
    const zodu_filename::uri_filename index_name = f_package_folder.joined_with("index.didize");
    f_index.read_file(index_name);
    // An empty or foreign file, or one cut short, names the file: the package cannot be read.
    const auto damaged = [&](const std::string& reason) {
        f_files.clear();
        f_index.reset();
        return didize_exception_invalid("the index file \"" + index_name.input_text_without_password() +
                                        "\" of an installed package is damaged (" + reason + ")");
    };
    if (f_index.data_format() != memfile::format_didize) {
        throw damaged(f_index.content_size() == 0 ? "it is empty" : "it is not an index archive");
    }
    try {
        f_index.rewind_entries(zodu_filename::uri_filename(), false);
        memory_file::file_info info;
        for (;;) {
            const std::int64_t position = f_index.dir_pos();
            if (!f_index.read_next_entry(info, nullptr)) {
                break;
            }
            auto record = std::make_shared<didize_file>();
            record->index_offset = position;
            record->entry = info;
            f_files[info.entry_name()] = record;
        }
    } catch (const memfile::memfile_exception_canceled&) {
        throw;
    } catch (const memfile::memfile_exception& e) {
        throw damaged(e.what());
    }
    // Read in place: the files are closed again before anything saves them.
    memory_file data;
    read_entry_fields(f_control, data, f_package_folder.joined_with("control"), false);
    read_entry_fields(f_status, data, f_package_folder.joined_with("zodu-status"), true);
    data.reset();
}

namespace {

// True when every field name of the text (a line's part before its ":", continuation lines aside) is
// UTF-8: names are compared without regard to case, which a name of other bytes makes fail at any later
// lookup.
bool field_names_are_utf8(memory_file& data)
{
    std::int64_t offset = 0;
    std::string line;
    while (data.read_text_line(offset, line)) {
        if (line.empty() || line[0] == ' ' || line[0] == '\t') {
            continue;
        }
        const char* pos = line.data();
        std::size_t count = line.find(':') == std::string::npos ? line.size() : line.find(':');
        std::uint32_t code_point = 0;
        for (int length; (length = libutf8::utf8_decode_next(code_point, pos, count)) != 0;) {
            if (length < 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// A file that cannot be parsed (a broken field; for the status, which this library writes, a field name
// that is not UTF-8) names itself, as a damaged index does: the package cannot be read.
void didize_package::read_entry_fields(zodu_field::field_file& fields, memory_file& data,
                                       const zodu_filename::uri_filename& name, bool check_names)
{
    data.read_file(name, nullptr);
    try {
        if (check_names && data.content_size() > 0 && !field_names_are_utf8(data)) {
            throw didize_exception_invalid("a field name holds bytes that are not UTF-8");
        }
        read_fields(fields, data);
    } catch (const memfile::memfile_exception_canceled&) {
        throw;
    } catch (const std::exception& error) {
        f_files.clear();
        f_index.reset();
        throw didize_exception_invalid("the file \"" + name.input_text_without_password() +
                                       "\" of an installed package is damaged (" + error.what() + ")");
    }
}

void didize_package::read_control_file(memory_file& output, std::string& file_name, bool recompress)
{
    const auto found = f_files.find(file_name);
    if (found == f_files.end()) {
        throw didize_exception_parameter("this control file is not defined in this package");
    }
    if (f_index.content_size() == 0) {
        throw didize_exception_invalid("read_control_file failed");
    }
    // Byte 9 of the entry's header: the compression the file had in the package.
    const std::int64_t offset = found->second->index_offset;
    if (offset < 0 || offset + memfile::didize_header_size > f_index.content_size()) {
        throw didize_exception_invalid("read_control_file failed");
    }
    const std::uint8_t compression = f_index.buffer().mapped_data()[offset + 9];
    // Read as it is, the stored file itself backs the data (no copy); a recompression works on a copy.
    if (!recompress || compression == 0) {
        output.read_file(f_package_folder.joined_with(file_name), nullptr);
        return;
    }
    output.read_file(f_package_folder.joined_with(file_name));
    static const char* const kExtensions[] = {".gz", ".bz2", ".lzma", ".xz"};
    static const std::int32_t kFormats[] = {memfile::format_gz, memfile::format_bz2, memfile::format_lzma,
                                            memfile::format_xz};
    if (compression > 4) {
        throw didize_exception_compatibility("unknown compression to recompress the control.tar file");
    }
    file_name += kExtensions[compression - 1];
    memory_file copy;
    output.copy(copy);
    copy.compress_into(output, kFormats[compression - 1], 9);
}

void didize_package::reload_control()
{
    if (f_package_folder.input_text().empty()) {
        throw didize_exception_invalid("database package path is still undefined");
    }
    memory_file data;
    data.read_file(f_package_folder.joined_with("control"));
    f_control.clear_fields();
    read_fields(f_control, data);
}

bool didize_package::load_conffiles()
{
    if (f_conffiles_loaded) {
        return true;
    }
    if (f_files.count("conffiles") == 0) {
        return false;
    }
    if (f_index.content_size() == 0) {
        throw didize_exception_invalid("load_conffiles failed");
    }
    memory_file data;
    data.read_file(f_package_folder.joined_with("conffiles"));
    std::int64_t offset = 0;
    std::string line;
    while (data.read_text_line(offset, line)) {
        f_conffiles.insert(line);
    }
    f_conffiles_loaded = true;
    return true;
}

bool didize_package::is_conffile(const std::string& name)
{
    if (name.empty() || !load_conffiles()) {
        return false;
    }
    return f_conffiles.count(name.front() == '/' ? name : "/" + name) != 0;
}

void didize_package::conffiles(std::vector<std::string>& names)
{
    names.clear();
    if (load_conffiles()) {
        names.assign(f_conffiles.begin(), f_conffiles.end());
    }
}

} // namespace didize
