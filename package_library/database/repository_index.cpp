// The available packages: downloaded index archives loaded into items and checked against the installation.
#include "package_library/database/repository_index.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>

#include "package_library/database/package_database.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/foundation/zodu_util.h"
#include "package_library/metadata/architecture.h"
#include "package_library/metadata/control_file.h"
#include "package_library/metadata/control_values.h"
#include "package_library/metadata/paragraph_reader.h"

using zodu_filename::uri_filename;

namespace {

// Items point at these strings instead of copying them, so the strings have to outlive the items;
// never point f_cause at a local or temporary text.
const std::string cause_uninitialized = "package is not yet fully initialized";
const std::string cause_architecture = "package has an incompatible architecture";
const std::string cause_downgrade = "package has an older version, we do not allow downgrading in auto-upgrade mode";

// Whether an item of architecture arch may be installed on target. An index asks this for each of its
// items with a handful of architectures: the last answer is kept, as parsing both triplets costs more.
bool architecture_accepted(const std::string& arch, const std::string& target)
{
    if (arch == "all") {
        return true;
    }
    // One set per thread, so the cache needs no lock.
    thread_local std::string last_arch;
    thread_local std::string last_target;
    thread_local bool last_answer = false;
    if (arch != last_arch || target != last_target) {
        // The answer is stored before the names: if the match throws, all three keep their earlier
        // values and still belong together.
        last_answer = zodu_architecture::arch_pattern_matches(arch, target, false);
        last_arch = arch;
        last_target = target;
    }
    return last_answer;
}

} // namespace

index_item_t::index_item_t(package_database* database, std::shared_ptr<const index_member_t> member,
                           std::shared_ptr<const zodu_field::compact_fields> fields)
    : f_database(database), f_member(std::move(member)), f_fields(std::move(fields)), f_cause(&cause_uninitialized)
{
}

bool index_item_t::has_field(std::string_view name) const
{
    return f_fields->has_field(name);
}

std::string index_item_t::field_value(const std::string& name) const
{
    return f_fields->field_value(name);
}

// Rebuilds an entry description from the member's stored values, with the package's location in
// the repository added. It calls location(), so it throws when the name can't be joined to the
// repository.
memfile::memory_file::file_info index_item_t::file_info() const
{
    memfile::memory_file::file_info info;
    info.set_entry_name(f_member->entry_name);
    info.set_file_type(f_member->file_type);
    info.set_permissions(f_member->permissions);
    info.set_data_size(f_member->data_size);
    info.set_modified_time(f_member->modified_time);
    info.set_location(location());
    return info;
}

// Reads the core package's Architecture on each call. load_index_entries() uses the other
// overload, so that a whole index reads it once.
void index_item_t::check_installed_package(bool known)
{
    check_installed_package(known, f_database->package_field_value(uri_filename("core"), "Architecture"));
}

// Sets the state afresh. The architecture comes first, so an unsuitable item is invalid even when
// a package of its name is installed. f_cause changes just together with state_invalid; for the
// other states it keeps what it pointed to.
void index_item_t::check_installed_package(bool known, const std::string& target)
{
    f_state = state_not_installed;
    if (!architecture_accepted(architecture(), target)) {
        f_state = state_invalid;
        f_cause = &cause_architecture;
        return;
    }
    // An unknown name has nothing installed to compare with, and returning here spares a load from
    // the database.
    if (!known) {
        return;
    }
    // A broken installed package must not cost the available one its place in the list: the
    // failure is logged and the state reached so far stays, which is state_not_installed when the
    // load or the version comparison throws.
    try {
        compare_with_installed();
    } catch (const std::exception& e) {
        zodu_output::log("check_installed_package failed: %1.")
            .with_module(zodu_output::module_repository)
            .with_action("repository-index")
            .add_quoted_argument(e.what());
    }
}

void index_item_t::compare_with_installed()
{
    const uri_filename name(package_name());
    f_database->load_package(name, false);
    // Any other state, such as unpacked or config-files, leaves the item at state_not_installed.
    if (f_database->package_state(name) != package_state_installed) {
        return;
    }
    // The installed version is the first operand: 1.2 installed against 1.3 offered gives a
    // negative order, so the item is newer.
    const int order = zodu_util::compare_version_strings(f_database->package_field_value(name, "Version"), version());
    if (order == 0) {
        f_state = state_same;
    } else if (order < 0) {
        f_state = state_newer;
        if (f_database->package_has_field(name, "X-Selection") &&
            zodu_control::selection_from_text(f_database->package_field_value(name, "X-Selection")) ==
                zodu_control::selection_hold) {
            f_state = state_newer_held;
        }
    } else {
        f_state = state_invalid;
        f_cause = &cause_downgrade;
    }
}

repository_index::repository_index(package_database* database) : f_database(database) {}

repository_index::~repository_index() = default;

bool repository_index::is_known_package(const std::string& name) const
{
    // The binary search needs f_known_names in ascending order. Until available_packages() fills
    // the list, each name counts as unknown.
    return std::binary_search(f_known_names.begin(), f_known_names.end(), name);
}

// Loads the items on the first call and returns the same list afterwards. Emptiness is the sole
// sign of "not loaded", so when the indexes yield no item the next call goes through them again.
repository_index::item_list_t& repository_index::available_packages()
{
    if (!f_items.empty()) {
        return f_items;
    }
    if (read_update_index() == nullptr || f_records.empty()) {
        return f_items;
    }
    f_database->load_package(uri_filename("core"), false);
    // Has to come before the loop, because load_index_entries() asks is_known_package() for each
    // item.
    f_database->collect_package_names(f_known_names);
    for (std::size_t i = 0; i < f_records.size(); ++i) {
        // A record whose last_success() is 0 is passed over without opening its index file.
        if (f_records[i].last_success() == 0) {
            continue;
        }
        // An archive still held in memory spares reading and unpacking the file. Moving it out
        // leaves f_fetched_archive null, so it is used once and freed after this record.
        if (f_fetched_archive && f_fetched_index == f_records[i].index()) {
            const std::unique_ptr<memfile::memory_file> archive = std::move(f_fetched_archive);
            load_index_entries(i, *archive);
            continue;
        }
        // Index 3 is read from "core/indexes/update-3.index.gz" under the database folder.
        const uri_filename file = f_database->database_directory().joined_with(
            "core/indexes/update-" + std::to_string(f_records[i].index()) + ".index.gz");
        memfile::memory_file index;
        index.read_file(file);
        // The content decides, not the ".gz" in the name: an index stored uncompressed is loaded
        // as it is.
        if (index.is_compressed()) {
            memfile::memory_file archive;
            index.decompress_into(archive);
            load_index_entries(i, archive);
        } else {
            load_index_entries(i, index);
        }
    }
    return f_items;
}

namespace {

// The index holds control files named after their packages: "tool_1.0.ctrl" stands for
// "tool_1.0.deb". The match is case-sensitive and looks at the last extension, so other names come
// back unchanged.
std::string package_file_name(const std::string& member)
{
    const std::size_t dot = member.rfind('.');
    if (dot != std::string::npos && member.compare(dot, std::string::npos, ".ctrl") == 0) {
        return member.substr(0, dot) + ".deb";
    }
    return member;
}

// Names whose joining is plain concatenation: segments of letters, digits and "+-._~", none of them
// "." or "..", a device name ("con", "aux", "lpt1", ... which a location on the disk refuses) or ending in
// ".", not starting with "~".
bool is_plain_member_name(const std::string& name)
{
    if (name.empty() || name.front() == '~') {
        return false;
    }
    std::size_t segment = 0;
    // Runs one step past the last character, so the end of the name closes the final segment just
    // as a '/' does.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            const std::size_t length = i - segment;
            // Comparing against the first length characters of ".." covers "." and ".." in one
            // test. The zero-length test has to stay first, as it keeps name[i - 1] from being
            // read at i = 0.
            if (length == 0 || (length <= 2 && name.compare(segment, length, "..", length) == 0) ||
                name[i - 1] == '.' ||
                zodu_util::is_reserved_device_name(std::string_view(name).substr(segment, length))) {
                return false;
            }
            segment = i + 1;
            continue;
        }
        const auto c = static_cast<unsigned char>(name[i]);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '+' && c != '-' && c != '.' && c != '_' && c != '~') {
            return false;
        }
    }
    return true;
}

} // namespace

// Found by joining one name; a repository that cannot be joined to has none (its items' locations fail
// when asked for, as before).
std::string package_location_prefix(const uri_filename& repository)
{
    const std::string sample = "p";
    std::string joined;
    try {
        joined = repository.joined_with(sample).to_text(false);
    } catch (const std::exception&) {
        return std::string();
    }
    // The prefix is usable just when joining added "/p" and nothing else: "repo/p" gives "repo/".
    // For any other result the empty prefix sends location_text() to the full join.
    if (joined.size() < 2 || joined.compare(joined.size() - 2, 2, "/" + sample) != 0) {
        return std::string();
    }
    return joined.substr(0, joined.size() - sample.size());
}

// Made when asked: the items of a Debian-sized index would hold some 60,000 parsed locations.
uri_filename index_item_t::location() const
{
    return f_member->repository->joined_with(package_file_name(f_member->entry_name));
}

// Gives the text of location() without building a uri_filename where it can. Plain concatenation
// is right just for names that joining would leave alone, which is_plain_member_name() decides;
// the rest take the slower join.
std::string index_item_t::location_text() const
{
    const std::string name = package_file_name(f_member->entry_name);
    if (f_member->location_prefix && !f_member->location_prefix->empty() && is_plain_member_name(name)) {
        return *f_member->location_prefix + name;
    }
    return f_member->repository->joined_with(name).to_text(false);
}

// Turns one unpacked index into items. They gather in a local list and join f_items at the end, so
// an exception on the way leaves f_items as it was.
void repository_index::load_index_entries(std::size_t record_position, memfile::memory_file& archive)
{
    // The location and its prefix are made once and shared by the items of this index.
    const auto repository =
        std::make_shared<const uri_filename>(repository_location(f_records.at(record_position).uri()));
    const auto prefix = std::make_shared<const std::string>(package_location_prefix(*repository));
    // The core package has to be loaded before its Architecture is read below.
    f_database->load_package(uri_filename("core"), false);
    if (is_empty_tar_archive(archive)) {
        return; // a repository that offers nothing
    }
    zodu_control::paragraph_reader reader(std::make_shared<zodu_control::control_file::control_file_state_t>());
    item_list_t loaded;
    archive.rewind_entries(uri_filename(), false);
    memfile::memory_file::file_info info;
    memfile::memory_file data;
    // One control file reads the members one after the other, as a package list's paragraphs are
    // read: field objects are reused.
    // The core package's Architecture, read at the first item.
    std::optional<std::string> target;
    while (archive.read_next_entry(info, &data)) {
        // Entries without data, such as folders, hold no control file.
        if (!memfile::file_type_has_data(info.file_type())) {
            continue;
        }
        const std::string name = info.entry_name();
        // A member name that climbs out would make the package's location point outside its repository.
        if (!zodu_util::is_plain_relative_path(name)) {
            zodu_output::log("skip index member %1: its name does not stay inside the repository.")
                .with_level(zodu_output::level_warning)
                .with_module(zodu_output::module_repository)
                .with_action("repository-index")
                .add_quoted_argument(name);
            continue;
        }
        if (!target) {
            target = f_database->package_field_value(uri_filename("core"), "Architecture");
        }
        // A member that gives no package costs only itself: its messages give way to one line.
        std::optional<index_item_t> item;
        // An empty result means the lambda ran to its end, so item is filled. With any other text
        // the item is dropped, even if it had already been built.
        const std::string why = reader.read_package(true, [&] {
            const zodu_control::binary_control_file& control = reader.read(data);
            auto member = std::make_shared<index_member_t>();
            member->repository = repository;
            member->location_prefix = prefix;
            member->entry_name = name;
            member->data_size = info.data_size();
            member->modified_time = info.modified_time();
            member->file_type = info.file_type();
            member->permissions = info.permissions();
            // The reader's control file is used again for the next member, so the item gets a
            // compact_fields of its own.
            item.emplace(f_database, std::move(member),
                         std::make_shared<const zodu_field::compact_fields>(control.fields()));
            // An unsuitable architecture or an older version does not drop the item: it stays in
            // the list as state_invalid with its cause.
            item->check_installed_package(is_known_package(item->package_name()), *target);
        });
        if (!why.empty()) {
            zodu_output::log("skip index member %1: %2.")
                .with_level(zodu_output::level_warning)
                .with_module(zodu_output::module_repository)
                .with_action("repository-index")
                .add_quoted_argument(name)
                .add_argument(why);
            continue;
        }
        loaded.push_back(std::move(*item));
    }
    // The first index hands over its whole list; later ones are appended in the order of
    // f_records. A package offered by two repositories appears twice, as nothing here merges them.
    if (f_items.empty()) {
        f_items = std::move(loaded);
    } else {
        f_items.insert(f_items.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
    }
}
