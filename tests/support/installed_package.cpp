#include "tests/support/installed_package.h"

#include <gtest/gtest.h>

#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"
#include "tests/support/deb_fixture.h"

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
        index.save_file(path.joined_with("index.didize"), true, true);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot record the installed package " << package.name << ": " << e.what();
    }
    return folder;
}

} // namespace test_support
