#include "tests/support/installed_package.h"

#include <gtest/gtest.h>

#include "package_library/database/package_database.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"
#include "tests/support/child_process.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/temp_dir.h"

namespace test_support {

namespace {

using memfile::memory_file;

memory_file::file_info entry_named(const std::string& name, std::int64_t size)
{
    memory_file::file_info info;
    info.set_entry_name(name);
    info.set_file_type(memfile::file_type_regular);
    info.set_permissions(0644);
    info.set_owner_id(0);
    info.set_group_id(0);
    info.set_data_size(size);
    info.set_modified_time(1700000000);
    return info;
}

// The index writer saves a file without "/" in its name beside the index.
void add_control_file(memory_file& index, const std::string& name, const std::string& bytes)
{
    memory_file data;
    data.create(memfile::format_other);
    data.append_bytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    index.append_file(entry_named(name, static_cast<std::int64_t>(bytes.size())), data);
}

} // namespace

std::string record_installed_package(const std::string& database_folder, const installed_package& package)
{
    const std::string folder = database_folder + "/" + package.name;
    try {
        const zodu_filename::uri_filename path(folder);
        path.mkdir_p(0755);
        memory_file index;
        index.create(memfile::format_didize);
        index.set_package_path(path);
        add_control_file(index, "control", package.control.empty() ? control_text(package.name) : package.control);
        add_control_file(index, "zodu-status", "X-Status: " + package.state + "\n" + package.extra_status);
        if (!package.conffiles.empty()) {
            add_control_file(index, "conffiles", package.conffiles);
        }
        memory_file none;
        for (const std::string& name : package.data_files) {
            index.append_file(entry_named(name, 0), none);
        }
        for (const std::string& name : package.data_folders) {
            memory_file::file_info folder = entry_named(name, 0);
            folder.set_file_type(memfile::file_type_directory);
            folder.set_permissions(0755);
            index.append_file(folder, none);
        }
        index.save_file(path.joined_with("index.didize"), true, true);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot record the installed package " << package.name << ": " << e.what();
    }
    return folder;
}

std::string install_deb_by_hand(package_database& database, const std::string& deb, const std::string& state)
{
    const zodu_filename::uri_filename file(deb);
    std::string name;
    try {
        database.load_package(file, false);
        name = database.package_field_value(file, "Package");
        const std::string entry = database.database_directory().joined_with(name).to_text(false);
        const process_result copied = run_host_shell(
            "rm -rf '" + linux_path(entry) + "' && cp -r '" + linux_path(database.package_folder(file).to_text(false)) +
            "' '" + linux_path(entry) + "' && dpkg-deb -x '" + linux_path(deb) + "' '" +
            linux_path(database.root_directory().to_text(false)) + "'");
        if (copied.exit_code != 0) {
            ADD_FAILURE() << "cannot install " << deb << " by hand: " << copied.output;
        }
        write_file(entry + "/zodu-status", "X-Status: " + state + "\n");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot install " << deb << " by hand: " << e.what();
    }
    return name;
}

} // namespace test_support
