// Loading installed packages and package files into the database, and the queries of loaded packages.
#include "package_library/database/package_database.h"

#include <algorithm>

#include "package_library/database/package_names.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/os_dir.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"

// Installed packages (bare names) and package files are kept apart: a file "foo.deb" holding foo and the
// installed foo share their key.
std::map<std::string, package_database::package_pointer_t>& package_database::packages_of(const uri_filename& name)
{
    return name.is_bare_package_name() ? f_packages : f_package_files;
}

// Only looks up and does not load, so load_package() must have run for the same name. The queries
// at the end go through here and therefore throw for a package that is not loaded.
package_database::package_pointer_t package_database::find_package(const uri_filename& name)
{
    std::map<std::string, package_pointer_t>& packages = packages_of(name);
    const auto found = packages.find(name.name_without_extension(false));
    if (found == packages.end()) {
        // The name may be a location that carries a password, which must not end up in the
        // message.
        throw didize::didize_exception_undefined("unknown package: \"" + name.input_text_without_password() + "\"");
    }
    return found->second;
}

void package_database::load_package(const uri_filename& name, bool force)
{
    // force plays no part for package files: one already loaded from the same path is kept.
    if (!name.is_bare_package_name()) {
        load_temporary_package(name);
        return;
    }
    const std::string key = didize::package_key(name);
    if (!force && f_packages.count(key) != 0) {
        return;
    }
    // Read before the loaded one goes: an entry that cannot be read again leaves the loaded one in place.
    auto package = std::make_shared<didize::didize_package>(this, name, f_control_state);
    package->set_package_folder(database_directory().joined_with(name.path_part(true)));
    package->load_installed();
    // Replaces the map's pointer only. A caller still holding the earlier shared pointer keeps
    // that older object alive, with its old contents.
    f_packages[key] = std::move(package);
}

void package_database::forget_package(const uri_filename& name)
{
    // Erasing a key that is not there does nothing, so the package need not be loaded.
    packages_of(name).erase(didize::package_key(name));
}

void package_database::load_temporary_package(const uri_filename& name)
{
    const std::string key = didize::package_key(name);
    const uri_filename real = name.resolved_path();
    const auto found = f_package_files.find(key);
    if (found != f_package_files.end()) {
        // The key does not tell folders apart, so "/a/foo.deb" and "/b/foo.deb" would meet in one
        // entry. Resolved paths are compared: the same file is accepted as already loaded, a
        // different one is refused.
        if (found->second->package_path().to_text(false) != real.to_text(false)) {
            zodu_output::log("two packages with the same basename but different full names cannot be used at the "
                             "same time: %1 and %2")
                .with_level(zodu_output::level_error)
                .with_action("load_temporary_package")
                .add_quoted_argument(found->second->package_path())
                .add_quoted_argument(real);
            throw didize::didize_exception_invalid(
                "two packages with the same basename but different full names cannot be used at the same time");
        }
        return;
    }
    memfile::memory_file deb;
    deb.set_progress_callback(f_progress_callback, f_progress_data);
    deb.read_file(real, nullptr);
    // Progress is reported for the read alone; the callback is taken off before the archive is
    // decompressed.
    deb.set_progress_callback(nullptr, nullptr);
    memfile::memory_file decompressed;
    // Points at whichever local file holds the plain archive. Both are declared at function level,
    // so it stays valid until the package is unpacked.
    memfile::memory_file* archive = &deb;
    if (deb.is_compressed()) {
        deb.decompress_into(decompressed);
        archive = &decompressed;
    }
    // The format is tested after decompression, so a compressed package is judged by its content
    // and not by its wrapping.
    if (archive->data_format() != memfile::format_ar) {
        throw didize::didize_exception_invalid("cannot load file, it is not a valid package");
    }
    auto package = std::make_shared<didize::didize_package>(this, real, f_control_state);
    package->set_package_folder(uri_filename::temp_directory("packages", true).joined_with(key));
    // Called directly because report_progress() passes no file, while this call hands over the
    // archive. It comes once, before unpacking, with all bits set as the done value and a total of
    // 0.
    if (f_progress_callback != nullptr) {
        f_progress_callback(archive, ~std::uint64_t{0}, 0, f_progress_data);
    }
    package->read_deb(*archive);
    // Stored last, so a package file that fails to unpack leaves no entry and can be loaded again.
    f_package_files[key] = std::move(package);
}

void package_database::collect_package_names(std::vector<std::string>& names)
{
    names.clear();
    zodu_filename::os_dir listing(database_directory());
    uri_filename entry;
    while (listing.read_next_name(entry)) {
        const std::string base = entry.basename_part();
        // Skips core, stray files and folders whose names are not valid package names.
        if (base != "core" && zodu_util::is_valid_package_name(base) && entry.is_directory()) {
            names.push_back(base);
        }
    }
    std::sort(names.begin(), names.end());
}

// The reference points into the loaded package, so it must not be used after a forced load or
// forget_package() has released that package.
package_database::file_map_t& package_database::package_file_map(const uri_filename& name)
{
    return find_package(name)->files();
}

zodu_filename::uri_filename package_database::package_folder(const uri_filename& name)
{
    return find_package(name)->package_folder();
}

void package_database::package_index_file(const uri_filename& name, memfile::memory_file** index)
{
    *index = &find_package(name)->index_archive();
}

bool package_database::package_has_file(const uri_filename& name, const std::string& file_name)
{
    // Asks the loaded file list, not the disk: a file added to the folder later is not seen until
    // the package is loaded again.
    return find_package(name)->files().count(file_name) != 0;
}

void package_database::fetch_control_file(memfile::memory_file& output, const uri_filename& name,
                                          std::string& file_name, bool recompress)
{
    find_package(name)->read_control_file(output, file_name, recompress);
}

void package_database::reload_package_control(const uri_filename& name)
{
    find_package(name)->reload_control();
}

void package_database::package_conffiles(const uri_filename& name, std::vector<std::string>& names)
{
    find_package(name)->conffiles(names);
}

bool package_database::is_conffile(const uri_filename& name, const std::string& file_name)
{
    return find_package(name)->is_conffile(file_name);
}
