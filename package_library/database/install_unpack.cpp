// The install transaction's unpacking: choosing the next package, the unpack worker with its guard, and
// the walk of the package's data archive into the installation directory.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "package_library/database/background_copy.h"
#include "package_library/database/didize_install.h"
#include "package_library/database/install_target.h"
#include "package_library/database/installed_files.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/library_identity.h"
#include "package_library/foundation/memory_file_in_place.h"
#include "package_library/foundation/windows_name_key.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"

namespace {

using memfile::memory_file;
using zodu_filename::uri_filename;

std::string now_text()
{
    return zodu_util::format_rfc2822_time(static_cast<std::int64_t>(std::time(nullptr)));
}

zodu_output::log& unpack_message(zodu_output::log&& message, zodu_output::level_t level, const std::string& package)
{
    return message.with_level(level)
        .with_module(zodu_output::module_unpack_package)
        .with_action("install-unpack")
        .with_package(package);
}

bool is_link(std::int32_t type)
{
    return type == memfile::file_type_symbolic_link || type == memfile::file_type_hard_link;
}

bool is_regular(std::int32_t type)
{
    return type == memfile::file_type_regular || type == memfile::file_type_continuous;
}

// The members that are files and the folders the members need (those they name and those they lie in),
// by the name the file system compares: a file where a folder is needed is refused, naming both members.
class member_clashes {
public:
    void add(const std::string& name, bool folder)
    {
        std::string key = installed_files::comparable_name(name);
        if (key.empty()) {
            return;
        }
        if (!folder) {
            f_files.emplace(key, name);
        } else if (!f_folders.emplace(key, name).second) {
            return;
        }
        // Every folder above it; the walk stops at one a member needed before, whose folders are in already.
        for (std::size_t slash = key.rfind('/'); slash != std::string::npos && slash != 0; slash = key.rfind('/')) {
            key.resize(slash);
            if (!f_folders.emplace(key, name).second) {
                return;
            }
        }
    }
    void check() const
    {
        for (const auto& [key, file] : f_files) {
            const auto folder = f_folders.find(key);
            if (folder != f_folders.end()) {
                throw std::runtime_error("member \"" + file + "\" is a file, but member \"" + folder->second +
                                         "\" needs a folder of that name.");
            }
        }
    }

private:
    std::unordered_map<std::string, std::string> f_files;
    std::unordered_map<std::string, std::string> f_folders;
};

// Makes folder and the missing folders above it, each listed in the backup before it is made, so that a
// roll-back (or a killed run's recovery) takes away the folders the unpack made. A file where a folder is
// needed is refused, naming member.
void make_folders(install_backup& backup, const uri_filename& folder, const std::string& member)
{
    std::vector<uri_filename> missing;
    uri_filename level = folder;
    for (;;) {
        zodu_filename::status_record status;
        const bool exists = level.os_file_attributes(status) == 0;
        const int error = errno;
        if (exists) {
            if ((status.get_mode() & 0170000) != 040000) {
                throw std::runtime_error("member \"" + member + "\" needs the folder \"" + level.to_text(false) +
                                         "\", but a file of that name exists.");
            }
            break;
        }
        const uri_filename parent = level.parent_directory();
        if (error != ENOENT || parent.to_text(false) == level.to_text(false)) {
            break; // mkdir_p() below reports it
        }
        missing.push_back(level);
        level = parent;
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        backup.list_created_folder(*made);
    }
    folder.mkdir_p(0755);
}

// Archives with fewer regular files than this are written by the walking thread alone.
constexpr std::size_t kThreadedUnpackFiles = 32;
// Threads that write an archive's files: one server serves every file request of a Wine process, and
// more threads than this wait on it rather than write.
constexpr unsigned kWriterThreads = 3;
// Writes given to the writer and not taken back, at most, per writing thread.
constexpr std::size_t kJobsPerThread = 16;

unsigned writer_threads(std::size_t files)
{
    return files < kThreadedUnpackFiles ? 0
                                        : std::min(kWriterThreads, std::max(1u, std::thread::hardware_concurrency()));
}

std::string without_trailing_slash(std::string text)
{
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// The text of the folder holding a file.
std::string folder_of(const uri_filename& file)
{
    const std::string text = without_trailing_slash(file.to_text(false));
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

} // namespace

std::int32_t didize_install::unpack()
{
    if (!f_manager->is_locked()) {
        throw std::logic_error("the manager must be locked before calling didize_install::unpack()");
    }
    for (const std::int32_t index : f_sorted_packages) {
        install_item_t& item = f_packages.at(static_cast<std::size_t>(index));
        const package_type_t type = item.get_type();
        if (item.is_unpacked() || (type != package_type_explicit && type != package_type_implicit)) {
            continue;
        }
        zodu_output::log("unpacking %1")
            .with_level(zodu_output::level_debug)
            .with_debug_flags(0x800)
            .with_module(zodu_output::module_validate_installation)
            .add_quoted_argument(item.get_name());
        install_item_t* replaced =
            item.get_upgrade() == -1 ? nullptr : &f_packages.at(static_cast<std::size_t>(item.get_upgrade()));
        return unpack_package(item, replaced) ? index : -1;
    }
    return -2;
}

bool didize_install::unpack_package(install_item_t& item, install_item_t* replaced)
{
    f_replaced_status = package_state_not_installed;
    if (replaced != nullptr) {
        replaced->load(false);
        f_replaced_status = replaced->get_status();
        if (!run_prerm_upgrade(item, *replaced)) {
            return false;
        }
    }
    install_item_t* config_files = nullptr;
    if (!run_preinst(item, replaced, config_files)) {
        return false;
    }
    item.load(false);
    auto held = std::make_unique<install_backup>(*f_manager, item.get_name(), "install-unpack");
    install_backup& backup = *held;
    unpack_counts counts;
    // A fresh entry gets its copy of the data archive while the files are written.
    std::unique_ptr<background_copy> data_copy;
    // The database entry and the final fields are inside the guard too: a failure there runs the abort
    // scripts and sets the status back instead of leaving "Upgrading" behind.
    try {
        // What a killed run's recovery may touch: the names of the archive and of the version it replaces.
        backup.record_scope(f_manager->package_folder(item.get_filename()).joined_with("index.didize"),
                            replaced != nullptr
                                ? f_manager->package_folder(replaced->get_filename()).joined_with("index.didize")
                                : uri_filename());
        // The entry is rewritten at the end: its files are copied first, so a roll-back puts it back whole.
        if (replaced != nullptr || config_files != nullptr) {
            item.back_up_database_entry(backup);
        }
        write_unpack_start_fields(item, replaced, config_files);
        if (replaced == nullptr && config_files == nullptr) {
            data_copy = item.start_data_archive_copy();
        }
        unpack_data_archive(item, replaced, backup, counts);
        set_package_status(item, replaced, config_files, "Half-Installed");
        if (replaced != nullptr && !run_postrm_upgrade(item, *replaced, backup)) {
            return false;
        }
        set_package_status(item, replaced, config_files, "Upgrading");
        try {
            remove_old_files(item, replaced, config_files, backup);
        } catch (...) {
            remove_old_files_by_index(item, replaced, config_files, backup);
        }
        f_folder_moves.reset();
        if (data_copy != nullptr) {
            data_copy->finish();
        }
        finish_unpack(item, replaced, config_files, counts, backup);
    } catch (const std::runtime_error&) {
        f_folder_moves.reset();
        data_copy.reset();
        // The original failure is what the caller must see, also when the roll-back fails in turn.
        try {
            set_package_status(item, replaced, config_files, "Half-Installed");
            if (replaced != nullptr) {
                abort_upgrade(item, *replaced, backup);
            } else {
                abort_install(item, config_files, backup);
            }
        } catch (...) {
            backup.restore();
        }
        throw;
    }
    // Committed only once the package is configured: a configuration that fails can still put back what
    // was there.
    hold_backup(item, replaced, config_files, std::move(held));
    item.set_unpacked(true);
    return true;
}

void didize_install::write_unpack_start_fields(install_item_t& item, install_item_t* replaced,
                                               install_item_t* config_files)
{
    const uri_filename entry(item.get_name());
    const bool implicit = item.get_type() == package_type_implicit;
    if (replaced != nullptr) {
        set_package_status(item, replaced, config_files, "Upgrading");
        f_manager->set_field(entry, "X-Last-Upgrade-Date", now_text(), true);
        f_manager->set_field(entry, "X-Last-Upgrade-Packager-Version", library_identity::library_version_string(),
                             true);
        if (!implicit) {
            f_manager->set_field(entry, "X-Explicit", "Yes", true);
        }
        return;
    }
    set_package_status(item, replaced, config_files, "Installing");
    f_manager->set_field(entry, "X-Install-Date", now_text(), true);
    f_manager->set_field(entry, "X-Install-Packager-Version", library_identity::library_version_string(), true);
    f_manager->set_field(entry, "X-Explicit", implicit ? "No" : "Yes", true);
}

// The database entry (made before the scripts for a fresh installation without config-files item) and
// the hooks, which a fresh package gets only now that its files are in place.
void didize_install::finish_unpack(install_item_t& item, install_item_t* replaced, install_item_t* config_files,
                                   const unpack_counts& counts, install_backup& backup)
{
    if (replaced != nullptr || config_files != nullptr) {
        item.move_out_data_archive(backup);
        item.create_database_entry(true);
    } else {
        f_manager->install_hooks(item.get_name());
    }
    // One save: the date tells the recovery that the package owns the files its index lists, so a
    // status "Unpacked" on disk without it would have them left behind with no package.
    const uri_filename entry(item.get_name());
    f_manager->set_field(entry, "X-Unpack-Date", now_text(), false);
    f_manager->set_field_number(entry, "X-Installed-Files", counts.files, false);
    f_manager->set_field_number(entry, "X-Created-Directories", counts.directories, false);
    set_package_status(item, replaced, config_files, "Unpacked");
}

// Every name and link target of the archive is checked before the first file is written, so a refused
// package writes nothing. The number of regular files.
std::size_t didize_install::check_data_archive(memory_file& data, const install_target::path_checker& paths,
                                               std::unordered_map<std::string, bool>* names)
{
    data.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    std::size_t files = 0;
    member_clashes clashes;
    while (data.read_next_entry(info, nullptr)) {
        const std::string name = info.entry_name();
        install_target::check_archive_name(name);
        paths.checked_path(name);
        if (info.file_type() == memfile::file_type_symbolic_link) {
            paths.check_link(name, info.link_target());
        } else if (is_link(info.file_type())) {
            install_target::check_link_target(name, info.link_target());
        }
        clashes.add(name, info.file_type() == memfile::file_type_directory);
        files += is_regular(info.file_type()) ? 1 : 0;
        if (names != nullptr && (is_regular(info.file_type()) || info.file_type() == memfile::file_type_directory)) {
            names->emplace(installed_files::comparable_name(name), info.file_type() == memfile::file_type_directory);
        }
    }
    clashes.check();
    return files;
}

// The replaced version's installed folders and files, and what must stay in place: the configuration
// files of both versions and the files other packages list.
std::unique_ptr<folder_moves> didize_install::plan_folder_moves(install_item_t& item, install_item_t& replaced,
                                                                std::unordered_map<std::string, bool> new_names)
{
    std::unordered_map<std::string, bool> old_names;
    for (const auto& [key, record] : f_manager->package_file_map(replaced.get_filename())) {
        const std::int32_t type = record->entry.file_type();
        if (!key.empty() && key[0] == '/' && (is_regular(type) || type == memfile::file_type_directory)) {
            old_names.emplace(installed_files::comparable_name(key), type == memfile::file_type_directory);
        }
    }
    std::set<std::string> kept;
    for (const uri_filename& package : {replaced.get_filename(), item.get_filename()}) {
        std::vector<std::string> conffiles;
        f_manager->package_conffiles(package, conffiles);
        for (const std::string& conffile : conffiles) {
            kept.insert(installed_files::comparable_name(conffile));
        }
    }
    for (auto& [file, owners] : installed_files::files_by_owner(*f_manager, {item.get_name()})) {
        kept.insert(file);
    }
    std::vector<folder_moves::names_t> listings;
    listings.push_back(std::move(old_names));
    listings.push_back(std::move(new_names));
    return std::make_unique<folder_moves>(std::move(listings), std::move(kept));
}

void didize_install::move_replaced_folder(const uri_filename& folder, const std::string& relative,
                                          install_backup& backup)
{
    zodu_filename::status_record status;
    if (f_folder_moves == nullptr || folder.os_file_attributes(status) != 0 ||
        (status.get_mode() & 0170000) != 040000) {
        return;
    }
    const std::vector<std::string> files =
        f_folder_moves->movable_files(folder, installed_files::comparable_name(relative));
    if (!files.empty() && backup.move_folder_out(folder, files)) {
        // What the folder receives now is new: its files are created without a look for old ones first.
        f_targets_exist = false;
    }
}

void didize_install::unpack_data_archive(install_item_t& item, install_item_t* replaced, install_backup& backup,
                                         unpack_counts& counts)
{
    memory_file data;
    std::string archive_name = "data.tar";
    f_manager->fetch_control_file(data, item.get_filename(), archive_name, false);
    f_targets_exist = f_replaced_status != package_state_not_installed;
    // Made after the data whose bytes it writes, so its threads end before the data goes.
    const install_target::path_checker paths(*f_manager);
    std::unordered_map<std::string, bool> new_names;
    const std::size_t files = check_data_archive(data, paths, replaced != nullptr ? &new_names : nullptr);
    // Kept until the replaced version's files are removed: it knows the names rewritten.
    f_folder_moves = replaced != nullptr ? plan_folder_moves(item, *replaced, std::move(new_names)) : nullptr;
    install_file_writer writer(writer_threads(files));
    data.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    const std::uint8_t* content = nullptr;
    try {
        while (data.read_next_entry(info, content)) {
            f_manager->check_interrupt();
            unpack_entry(item, info, content, backup, counts, writer, paths);
        }
        take_back_writes(item, writer, backup, 0);
    } catch (...) {
        // The files the threads made are recorded, so that the roll-back deletes them; nothing more is done.
        writer.cancel();
        while (const std::unique_ptr<install_file_writer::job> done = writer.take_finished(true)) {
            record_write(backup, *done);
        }
        throw;
    }
}

namespace {

// Backs the target up; an existing target that could not be copied stops the unpacking before it is
// touched. (A read-only target is replaced all the same: memory_file::save_file deletes it first.)
void back_up_target(install_backup& backup, const uri_filename& target)
{
    if (!backup.backup(target)) {
        zodu_filename::status_record status;
        if (target.os_file_attributes(status) != 0 && errno != ENOENT) {
            throw std::runtime_error("file \"" + target.input_text_without_password() +
                                     "\" could not be backed up; the unpack process must be canceled.");
        }
    }
}

void log_unpacked(const uri_filename& package, const uri_filename& target)
{
    zodu_output::log("%1 unpacked...")
        .with_level(zodu_output::level_debug)
        .with_debug_flags(0x8)
        .with_module(zodu_output::module_unpack_package)
        .with_package(package)
        .add_quoted_argument(target);
}

} // namespace

// Regular files are written by the writer's threads; every other entry waits until the files before it
// are written, so the archive's order holds for everything but the writing of independent files.
void didize_install::unpack_entry(install_item_t& item, const memory_file::file_info& info, const std::uint8_t* content,
                                  install_backup& backup, unpack_counts& counts, install_file_writer& writer,
                                  const install_target::path_checker& paths)
{
    const std::string name = info.entry_name();
    const std::string relative = install_target::relative_name(name);
    if (install_target::names_the_directory(relative)) {
        // The installation directory itself: nothing to make, but a directory entry handled all the same.
        counts.directories += info.file_type() == memfile::file_type_directory ? 1 : 0;
        return;
    }
    uri_filename target = paths.checked_path(name);
    if (is_regular(info.file_type())) {
        if (f_manager->is_conffile(item.get_filename(), "/" + relative)) {
            target = target.with_suffix(".zodu-new");
        }
        std::string folder = folder_of(target);
        const bool folder_exists = folder == counts.known_folder;
        counts.known_folder = std::move(folder);
        ++counts.files;
        write_file(item, std::move(target), info, content, backup, writer, folder_exists);
        return;
    }
    take_back_writes(item, writer, backup, 0);
    switch (info.file_type()) {
    case memfile::file_type_symbolic_link:
        back_up_target(backup, target);
        target.os_make_soft_link(target.parent_directory().joined_with(info.link_target()));
        return;
    case memfile::file_type_directory:
        move_replaced_folder(target, relative, backup);
        make_folders(backup, target, name);
        set_unpacked_file_attributes(item, target, info);
        counts.known_folder = without_trailing_slash(target.to_text(false));
        ++counts.directories;
        return;
    default:
        unpack_message(zodu_output::log("file %1 is not a regular file or a directory, it will be ignored."),
                       zodu_output::level_warning, item.get_name())
            .add_quoted_argument(target);
        return;
    }
}

// A file that did not exist is made as a new file with its access list and recorded for the restore; an existing one is
// backed up, then rewritten. Two writes in flight never share a name of the backup, so no thread meets another's file.
void didize_install::write_file(install_item_t& item, uri_filename target, const memory_file::file_info& info,
                                const std::uint8_t* content, install_backup& backup, install_file_writer& writer,
                                bool folder_exists)
{
    std::string name = backup.unrecorded_name(target);
    std::string key = zodu_filename::windows_name_key(name);
    if (!name.empty() && writer.holds(key)) {
        take_back_writes(item, writer, backup, 0);
        name = backup.unrecorded_name(target);
    }
    if (name.empty()) {
        take_back_writes(item, writer, backup, 0);
        write_existing_file(item, target, info, content, backup);
        log_unpacked(item.get_filename(), target);
        return;
    }
    if (!folder_exists) {
        make_folders(backup, target.parent_directory(), info.entry_name());
    }
    auto job = std::make_unique<install_file_writer::job>();
    job->target = std::move(target);
    job->recorded_name = std::move(name);
    job->key = std::move(key);
    job->info = info;
    job->bytes = content;
    job->size = info.data_size();
    job->attribute_flags = attribute_flags(true);
    // The writer lists a file as created only once it found none there, so that a killed run's recovery
    // deletes what the run made and never a file that was there before (a fresh installation over a file
    // of no package's leaves that file to the ordinary route, which lists it with its copy first). A file
    // whose old version went with its folder is made where none is, without a look or a line: the
    // restore puts the old one back over it.
    backup.open_list();
    if (!backup.vacated(job->recorded_name)) {
        job->backup = &backup;
    }
    if (f_targets_exist && job->backup != nullptr) {
        job->backup_copy = backup.reserve_copy_name();
    }
    // A full window is drained by half at once: the threads keep the other half to write meanwhile.
    const std::size_t most = kJobsPerThread * std::max(1u, writer.threads());
    if (writer.in_flight() >= most) {
        writer.wait_for_finished(most / 2);
    }
    take_back_writes(item, writer, backup, most - 1);
    writer.add(std::move(job));
}

// An existing target is moved into the backup and made again as a new file: a rename and a creation cost
// less than copying it and rewriting it in place (under Wine, many times less). One known to the backup
// already is rewritten in place; one held open by another handle cannot be moved (nor rewritten) and
// stops the unpacking.
void didize_install::write_existing_file(install_item_t& item, const uri_filename& target,
                                         const memory_file::file_info& info, const std::uint8_t* content,
                                         install_backup& backup)
{
    zodu_filename::status_record status;
    if (target.os_file_attributes(status) == 0 && (status.get_mode() & 0170000) == 040000) {
        throw std::runtime_error("member \"" + info.entry_name() + "\" is a file, but \"" + target.to_text(false) +
                                 "\" is a folder.");
    }
    if (backup.move_out(target) && memfile::write_new_file(content, info.data_size(), target, true)) {
        set_unpacked_file_attributes(item, target, info, true);
        return;
    }
    back_up_target(backup, target);
    memfile::write_in_place(content, info.data_size(), target, true);
    set_unpacked_file_attributes(item, target, info);
}

// Takes back, in the order given, the writes that have finished, first waiting until at most keep are
// in flight.
void didize_install::take_back_writes(install_item_t& item, install_file_writer& writer, install_backup& backup,
                                      std::size_t keep)
{
    while (writer.in_flight() > keep) {
        finish_write(item, *writer.take_finished(true), backup);
    }
    while (const std::unique_ptr<install_file_writer::job> done = writer.take_finished(false)) {
        finish_write(item, *done, backup);
    }
}

// The restore puts a moved file back and deletes a created one.
void didize_install::record_write(install_backup& backup, const install_file_writer::job& done)
{
    if (done.moved) {
        backup.record_moved(done.recorded_name, done.backup_copy);
    } else if (done.created) {
        backup.record_created(done.recorded_name);
    }
}

// A file the creation found (also in another letter case, or where its folder was wrongly thought to
// exist) goes the ordinary route of an existing target.
void didize_install::finish_write(install_item_t& item, install_file_writer::job& done, install_backup& backup)
{
    record_write(backup, done);
    f_targets_exist = done.moved || !done.created;
    if (done.error) {
        std::rethrow_exception(done.error);
    }
    if (done.created) {
        report_attribute_errors(item, done.info, done.attribute_flags);
    } else {
        write_existing_file(item, done.target, done.info, done.bytes, backup);
    }
    log_unpacked(item.get_filename(), done.target);
}

std::int32_t didize_install::attribute_flags(bool access_set) const
{
    std::int32_t flags = get_option(8, 0) != 0 ? memfile::attribute_errors_tolerated : 0;
    return access_set ? flags | memfile::attribute_access_set : flags;
}

void didize_install::set_unpacked_file_attributes(install_item_t& item, const uri_filename& file,
                                                  const memory_file::file_info& info, bool access_set)
{
    std::int32_t flags = attribute_flags(access_set);
    memfile::apply_file_attributes(file, info, flags);
    report_attribute_errors(item, info, flags);
}

void didize_install::report_attribute_errors(install_item_t& item, const memory_file::file_info& info,
                                             std::int32_t flags)
{
    if (get_option(15, 0) != 0) {
        return;
    }
    if ((flags & memfile::attribute_error_mode) != 0) {
        unpack_message(zodu_output::log("file %1 permissions could not be setup up, chmod() failed."),
                       zodu_output::level_warning, item.get_name())
            .add_quoted_argument(info.entry_name());
    }
    if ((flags & memfile::attribute_error_owner) != 0) {
        unpack_message(zodu_output::log("file %1 ownership could not be setup up, chown() failed."),
                       zodu_output::level_warning, item.get_name())
            .add_quoted_argument(info.entry_name());
    }
}
