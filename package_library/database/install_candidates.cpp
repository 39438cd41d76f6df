// The candidate packages of an install transaction, read from the repositories' indexes.
#include "package_library/database/didize_install.h"

#include <memory>
#include <optional>

#include "package_library/database/dependency_matching.h"
#include "package_library/database/index_downloads.h"
#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/metadata/architecture.h"
#include "package_library/metadata/paragraph_reader.h"

using memfile::memory_file;
using zodu_filename::uri_filename;

namespace {

constexpr zodu_output::debug_flags_t debug_architecture = 0x10;
constexpr zodu_output::debug_flags_t debug_choices = 0x80;

// The package file of an index member: "x.ctrl" becomes "x.deb", any other name stays as it is.
std::string package_file_of_member(const std::string& member)
{
    static const std::string ctrl = ".ctrl";
    if (member.size() > ctrl.size() && member.compare(member.size() - ctrl.size(), ctrl.size(), ctrl) == 0) {
        return member.substr(0, member.size() - ctrl.size()) + ".deb";
    }
    return member;
}

// The folder had no index before this build: a file a failed save left half-written is removed, so that
// the next run does not take it for a damaged index. Where nothing can be deleted, nothing was written.
void remove_partial_file(uri_filename file)
{
    try {
        file.os_delete_file();
    } catch (const zodu_filename::zodu_filename_exception&) {
    }
}

// A local folder's own index, built from its package files only (not from every repository of the
// database) and saved as index; a folder where it cannot be saved (a read-only share) keeps the index
// built in memory, with a warning.
void build_local_index(package_database& database, const uri_filename& location, const uri_filename& index,
                       memory_file& archive)
{
    repository_index builder(&database);
    builder.create_index(archive, {location});
    memory_file compressed;
    archive.compress_into(compressed, memfile::format_gz, 9);
    try {
        compressed.save_file(index, false, true);
    } catch (const memfile::memfile_exception& e) {
        validation_message(zodu_output::log("cannot save the index %1 of repository %2 (%3); its packages are read "
                                            "from the index built in memory."),
                           zodu_output::level_warning, index)
            .add_quoted_argument(index)
            .add_quoted_argument(location)
            .add_argument(e.what());
        remove_partial_file(index);
    }
}

} // namespace

void didize_install::read_repository_packages()
{
    if (f_repository_packages_read) {
        return;
    }
    f_repository_packages_read = true;
    const std::vector<uri_filename> locations = f_manager->repository_list();
    for (const uri_filename& location : locations) {
        f_manager->check_interrupt();
        memory_file archive;
        if (location.is_direct_path()) {
            read_repository_index(location, archive);
        } else if (!read_remote_index(location, archive)) {
            continue;
        }
        add_repository_candidates(location, archive);
    }
}

// A local index is read as it is (its failures pass on), or built when the folder has none.
void didize_install::read_repository_index(const uri_filename& location, memory_file& archive)
{
    const uri_filename index = location.joined_with("index.tar.gz");
    if (!index.path_exists()) {
        build_local_index(*f_manager, location, index, archive);
        return;
    }
    memory_file compressed;
    compressed.read_file(index, nullptr);
    compressed.decompress_into(archive);
}

bool didize_install::read_remote_index(const uri_filename& location, memory_file& archive)
{
    const uri_filename index = location.joined_with("index.tar.gz");
    try {
        // The copy that the collection saved, when the index did not change since.
        memory_file compressed;
        didize::fetch_index_download(index, compressed);
        compressed.decompress_into(archive);
        return true;
    } catch (const memfile::memfile_exception&) {
        zodu_output::log("skip remote repository %1 as it does not seem to include an index.tar.gz file.")
            .with_debug_flags(debug_choices)
            .with_module(zodu_output::module_validate_installation)
            .with_package(index)
            .add_quoted_argument(location);
        return false;
    }
}

// Each candidate's control text is read straight from the archive, by one control file that reads the
// members one after the other, and kept in memory by its item: no temporary file per candidate, so a
// repository of any size costs no handles and no files (a temporary file each would cap a folder at
// 65,535 names and cost a file creation apiece).
void didize_install::add_repository_candidates(const uri_filename& location, memory_file& archive)
{
    const bool ignore_vendor = get_option(14, 0) != 0;
    const auto repository = std::make_shared<const uri_filename>(location);
    zodu_control::paragraph_reader reader(std::make_shared<zodu_control::control_file::control_file_state_t>());
    archive.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    // The members are read where the archive holds them; an index archive, which keeps none in its
    // data, gives each into a memory file.
    const bool in_place = archive.data_format() != memfile::format_didize;
    memory_file control_data;
    const std::uint8_t* content = nullptr;
    while (in_place ? archive.read_next_entry(info, content) : archive.read_next_entry(info, &control_data)) {
        f_manager->check_interrupt();
        if (!memfile::file_type_has_data(info.file_type())) {
            continue;
        }
        // A leading "/" is dropped by the join; anything else that could climb out of the repository
        // (a "..", "." or empty segment, a "\", a drive) would point the candidate's file elsewhere.
        std::string member = info.entry_name();
        if (!member.empty() && member.front() == '/') {
            member.erase(0, 1);
        }
        if (!zodu_util::is_plain_relative_path(member)) {
            validation_message(zodu_output::log("skip member %1 of the index of repository %2: its name does not "
                                                "stay inside the repository."),
                               zodu_output::level_warning, location)
                .add_quoted_argument(info.entry_name())
                .add_quoted_argument(location);
            continue;
        }
        const std::string package_file = package_file_of_member(member);
        // A member that gives no package costs only itself, and what its text holds in error is no
        // error of the transaction.
        std::optional<install_item_t> read;
        const std::string why = reader.read_package(false, [&] {
            read = in_place
                       ? install_item_t::from_control_text(f_manager, repository, package_file, content,
                                                           info.data_size(), reader)
                       : install_item_t::from_control_text(f_manager, repository, package_file, control_data, reader);
        });
        if (!why.empty()) {
            validation_message(zodu_output::log("skip member %1 of the index of repository %2: %3."),
                               zodu_output::level_warning, location)
                .add_quoted_argument(info.entry_name())
                .add_quoted_argument(location)
                .add_argument(why);
            continue;
        }
        install_item_t& item = *read;
        const std::string& architecture = item.get_architecture();
        if (architecture != "all" &&
            !zodu_architecture::arch_pattern_matches(architecture, f_architecture, ignore_vendor)) {
            zodu_output::log("implicit package in file %1 does not have a valid architecture (%2) for this target "
                             "machine (%3).")
                .with_debug_flags(debug_architecture)
                .with_module(zodu_output::module_validate_installation)
                .with_package(item.get_filename())
                .add_quoted_argument(item.get_filename())
                .add_argument(architecture)
                .add_argument(f_architecture);
            continue;
        }
        f_packages.push_back(std::move(item));
    }
}
