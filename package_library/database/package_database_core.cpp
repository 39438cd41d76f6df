// Creating a database: the "core" package with its control file, status file and index archive.
#include "package_library/database/package_database.h"

#include "package_library/foundation/file_info.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/md5.h"
#include "package_library/foundation/zodu_exception.h"

namespace {

using memfile::memory_file;

// The caller's control text with the fields a core package must have.
std::string core_control_text(const zodu_filename::uri_filename& control_file)
{
    memory_file source;
    source.read_file(control_file);
    const std::int64_t size = source.content_size();
    if (size <= 0) {
        throw didize::didize_exception_invalid("create_database:read control file failed");
    }
    std::string text(reinterpret_cast<const char*>(source.buffer().mapped_data()), static_cast<std::size_t>(size));
    if (text.back() != '\n') {
        text += '\n';
    }
    const std::string lower = zodu_filename::characters::to_lower(text);
    if (lower.find("version:") != std::string::npos) {
        throw didize::didize_exception_compatibility(
            "the initial control file for the core database cannot include a Version field.");
    }
    text += "Version: 0.9.4\n";
    if (lower.find("package:") == std::string::npos) {
        text += "Package: core\n";
    }
    if (lower.find("description:") == std::string::npos) {
        text += "Description: Database description and status.\n";
    }
    return text;
}

void fill(memory_file& file, const std::string& text)
{
    file.create(memfile::format_other);
    file.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
}

// The entry goes into the index only: the files themselves are saved by the caller, in a safe order.
void append_core_entry(memory_file& index, const std::string& name, memory_file& data)
{
    memory_file::file_info info = didize::database_file_entry(name, data.content_size());
    md5_context md5;
    md5.add(data.buffer().mapped_data(), static_cast<std::uint64_t>(data.content_size()));
    unsigned char digest[16];
    md5.digest(digest);
    info.set_md5(digest);
    memory_file no_content;
    index.append_file(info, no_content);
}

} // namespace

// "core/control" is saved last: its presence means the core is complete, so a creation cut short
// before it is simply done again by the next call.
void package_database::create_database(const uri_filename& control_file)
{
    const uri_filename core = core_folder();
    const uri_filename control_name = core.joined_with("control");
    if (core.path_exists() && !core.is_directory()) {
        throw didize::didize_exception_locked("the database \"core\" package is not a directory as expected.");
    }
    if (control_name.path_exists()) {
        return;
    }
    memory_file control_data;
    fill(control_data, core_control_text(control_file));
    zodu_control::binary_control_file control(
        std::make_shared<zodu_control::control_file::build_control_file_state_t>());
    didize::read_fields(control, control_data);
    if (control.field_value("Package") != "core") {
        throw didize::didize_exception_compatibility("when specified, the Package field must be set to \"core\".");
    }
    control.write_fields(control_data, 0, {});

    core.mkdir_p(0755);
    memory_file index;
    index.create(memfile::format_didize);
    index.set_package_path(core);
    append_core_entry(index, "control", control_data);
    memory_file status_data;
    fill(status_data, "X-Status: ready\n");
    append_core_entry(index, "zodu-status", status_data);

    status_data.save_file(core.joined_with("zodu-status"), true, true);
    index.save_file(core.joined_with("index.didize"), true, true);
    control_data.save_file(control_name, true, true);
}
