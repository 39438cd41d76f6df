// Building the index archive of local repository folders from their package files.
#include "package_library/database/repository_index.h"

#include <map>

#include "package_library/database/package_database.h"
#include "package_library/foundation/rfc2822_date.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"

using memfile::memory_file;
using zodu_filename::uri_filename;

namespace {

// Turns folders of ".deb" files into one uncompressed tar archive that holds a ".ctrl" text per
// package. For a package file, the control archive is found in the ar container, decompressed when
// needed, and searched for its control file, whose fields are parsed, extended and written out as
// text again. The finished members wait in a map keyed by member name and are appended to the
// output only after the last folder is read. The archive therefore comes out in name order, and an
// exception during the scan leaves the output without members.
struct index_member {
    memory_file::file_info info;
    std::shared_ptr<memory_file> data;
};

void debug_skip(const char* format, const uri_filename& location)
{
    zodu_output::log(format)
        .with_debug_flags(0x80)
        .with_module(zodu_output::module_repository)
        .with_package(location)
        .add_quoted_argument(location);
}

// The regular member of archive whose name without extension is "control", with its data.
bool find_control_member(memory_file& archive, memory_file& data)
{
    archive.rewind_entries(uri_filename(), false);
    memory_file::file_info info;
    while (archive.read_next_entry(info, &data)) {
        // The same test serves both levels: first the control archive inside the package file,
        // then the control file inside that archive.
        if (info.file_type() == memfile::file_type_regular &&
            uri_filename(info.entry_basename()).name_without_extension(false) == "control") {
            return true;
        }
    }
    // The data was offered to the entries read on the way, so after false the caller must not use
    // it.
    return false;
}

// The control file of a package file, or null when it has none.
std::shared_ptr<memory_file> package_control_data(memory_file& deb)
{
    memory_file control_tar;
    if (deb.data_format() != memfile::format_ar || !find_control_member(deb, control_tar)) {
        return nullptr;
    }
    memory_file decompressed;
    // Points at whichever buffer holds the plain tar; both are declared at function level so that
    // the pointer stays valid after the branch below.
    memory_file* tar = &control_tar;
    if (control_tar.is_compressed()) {
        control_tar.decompress_into(decompressed);
        tar = &decompressed;
    }
    auto control = std::make_shared<memory_file>();
    if (tar->data_format() != memfile::format_tar || !find_control_member(*tar, *control)) {
        return nullptr;
    }
    return control;
}

} // namespace

void repository_index::create_index(memory_file& output)
{
    create_index(output, f_database->repository_list());
}

void repository_index::create_index(memory_file& output, const std::vector<uri_filename>& folders)
{
    // Formatted once before the loops, so the members of one archive share the same Index-Date.
    const std::string index_date = zodu_util::format_rfc2822_time(0);
    output.create(memfile::format_tar);
    output.set_package_path(uri_filename("."));
    std::map<std::string, index_member> members;
    auto state = std::make_shared<zodu_control::control_file::control_file_state_t>();
    for (const uri_filename& folder : folders) {
        memory_file listing;
        listing.rewind_entries(folder, false);
        memory_file::file_info entry;
        while (listing.read_next_entry(entry, nullptr)) {
            const uri_filename location = entry.location();
            if (entry.file_type() != memfile::file_type_regular) {
                debug_skip("skip file %1 since it is not a regular file.", location);
                continue;
            }
            if (location.last_extension() != "deb") {
                debug_skip("skip file %1 as its extension is not .deb.", location);
                continue;
            }
            const std::string stem = location.name_without_extension(true);
            // An underscore anywhere in the stem is enough: "tool_2_all.deb" passes, "tool.deb" is
            // reported as an error and left out while the scan goes on.
            if (stem.find('_') == std::string::npos) {
                zodu_output::log("package %1 has an invalid filename.")
                    .with_level(zodu_output::level_error)
                    .with_module(zodu_output::module_repository)
                    .with_package(location)
                    .with_action("install-validation")
                    .add_quoted_argument(location);
                continue;
            }
            memory_file deb;
            deb.read_file(location);
            const std::shared_ptr<memory_file> control_data = package_control_data(deb);
            // A package file without a control file is passed over without a message, unlike one
            // whose control file fails to parse, which ends the build.
            if (!control_data) {
                continue;
            }
            zodu_control::binary_control_file control(state);
            didize::read_fields(control, *control_data);

            // The member name keeps the path below the folder: "/repo/main/tool_2_all.deb" in
            // "/repo" becomes "main/tool_2_all.ctrl", and a file directly in "/repo" gets no
            // directory part.
            const std::string directory = location.without_common_prefix(folder).directory_part(false);
            const std::string name = (directory.empty() || directory == "." ? "" : directory + "/") + stem + ".ctrl";
            zodu_output::log("add package %1 to this repository index file.")
                .with_module(zodu_output::module_repository)
                .with_action("repository-index")
                .add_quoted_argument(name);

            index_member member;
            member.info.set_entry_name(name);
            member.info.set_file_type(memfile::file_type_regular);
            member.info.set_owner_name("root");
            member.info.set_group_name("root");
            member.info.set_owner_id(0);
            member.info.set_group_id(0);
            member.info.set_permissions(0644);
            // The package file's own time is the fallback; it is replaced only when a Date field
            // exists and parses.
            member.info.set_modified_time(entry.modified_time());
            std::int64_t date = 0;
            if (control.has_field("Date") && rfc2822_date::parse_rfc2822_date(control.field_value("Date"), date)) {
                member.info.set_modified_time(date);
            }
            control.store_field_text("Index-Date", index_date);
            // Digest and size are those of the whole package file, not of the control text.
            control.store_field_text("Package-md5sum", deb.md5_hex_digest());
            control.store_field_text("Package-Size", std::to_string(deb.content_size()));
            member.data = std::make_shared<memory_file>();
            control.write_fields(*member.data, 0, {});
            // The size can be set only now, because the written text includes the three fields
            // added above.
            member.info.set_data_size(member.data->content_size());
            // When two folders yield the same member name, the later folder's package replaces the
            // earlier one.
            members[name] = std::move(member);
        }
    }
    zodu_output::log("finalizing output file.")
        .with_module(zodu_output::module_repository)
        .with_action("repository-index");
    for (auto& [name, member] : members) {
        output.append_file(member.info, *member.data);
    }
}
