// Sources lists, the update index and the fetching of repository indexes.
#include "package_library/database/repository_index.h"

#include <ctime>
#include <exception>

#include "package_library/database/index_downloads.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/uri_filename_messages.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"

using memfile::memory_file;
using zodu_filename::uri_filename;

namespace {

// True when the data decompresses (into archive) to a tar archive whose entries all read.
bool is_index_archive(memory_file& download, memory_file& archive)
{
    // Looks at the content, not the name, so bzip2 data is accepted too although the file asked
    // for is "index.tar.gz".
    if (download.data_format() != memfile::format_gz && download.data_format() != memfile::format_bz2) {
        return false;
    }
    try {
        download.decompress_into(archive);
        // Must come before the format test, which would turn down an index without packages, such
        // as 1024 zero bytes.
        if (is_empty_tar_archive(archive)) {
            return true;
        }
        if (archive.data_format() != memfile::format_tar) {
            return false;
        }
        archive.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        // The empty loop walks to the end so that a damaged entry throws here and the download is
        // refused before it can be saved.
        while (archive.read_next_entry(info, nullptr)) {
        }
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The text with the user of its credentials and the "@" after it left out.
std::string text_without_user(const std::string& text)
{
    const std::size_t start = text.find("://") + 3;
    const std::size_t at = text.find('@', start);
    return text.substr(0, start) + text.substr(at + 1);
}

} // namespace

bool is_empty_tar_archive(memory_file& archive)
{
    const std::int64_t size = archive.content_size();
    // Tar data comes in blocks of 512 bytes: 1024 can pass, 1000 cannot, and no data at all does
    // not count as an empty archive.
    if (size <= 0 || size % 512 != 0) {
        return false;
    }
    const std::uint8_t* bytes = archive.buffer().mapped_data();
    for (std::int64_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

uri_filename repository_index::repository_location(const std::string& uri)
{
    try {
        return uri_filename(uri);
    } catch (const zodu_filename::zodu_filename_exception_parameter&) {
        // Only a URI with credentials is worth a second try; a parse failure of another text goes
        // on to the caller.
        if (uri.find("://") == std::string::npos || uri.find('@') == std::string::npos) {
            throw;
        }
    }
    if (!f_sources_read) {
        // Set before the reading, so a missing or unreadable list is not tried again by this
        // object.
        f_sources_read = true;
        const uri_filename name = f_database->database_directory().joined_with("core/sources.list");
        if (name.path_exists()) {
            memory_file sources;
            sources.read_file(name);
            parse_sources_list(sources, f_sources);
        }
    }
    // An unchanged text means that no source entry supplied a password, and the location is then
    // tried without its user.
    const std::string text = didize::with_source_password(uri, f_sources);
    if (text != uri) {
        return uri_filename(text);
    }
    return uri_filename(text_without_user(uri));
}

zodu_filename::uri_filename repository_index::update_index_file() const
{
    return f_database->database_directory().joined_with("core/update.index");
}

void repository_index::parse_sources_list(memory_file& file, std::vector<source_entry_t>& entries)
{
    didize::parse_sources_list(file, entries);
}

repository_index::record_list_t* repository_index::read_update_index()
{
    // Cleared first, and refilled only after the last line has parsed: a missing file or a bad
    // line leaves no records rather than old or partial ones.
    f_records.clear();
    const uri_filename name = update_index_file();
    if (!name.path_exists()) {
        return nullptr;
    }
    memory_file file;
    file.read_file(name);
    std::int64_t offset = 0;
    std::string line;
    record_list_t records;
    while (file.read_text_line(offset, line)) {
        update_index_record_t record;
        record.from_text(line);
        records.push_back(record);
    }
    f_records = std::move(records);
    return &f_records;
}

void repository_index::write_update_index()
{
    memory_file file;
    file.create(memfile::format_other);
    for (const update_index_record_t& record : f_records) {
        const std::string line = record.to_text() + "\n";
        file.append_bytes(line.data(), static_cast<std::int64_t>(line.size()));
    }
    file.save_file(update_index_file(), false, true);
}

// Works on the records in memory only. They must be read beforehand, or known repositories are
// numbered anew from 1, and written afterwards, as fetch_all_indexes() does.
void repository_index::fetch_index(const uri_filename& location)
{
    const uri_filename name = location.joined_with("index.tar.gz");
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // The password is removed before the text is compared or stored, so a changed password still
    // finds the same record.
    const std::string uri = zodu_filename::text_without_password(location.to_text(false));
    std::int32_t highest = 0;
    update_index_record_t* record = nullptr;
    for (update_index_record_t& existing : f_records) {
        if (existing.uri() == uri) {
            record = &existing;
            break;
        }
        highest = std::max(highest, existing.index());
    }
    // The highest number is complete only when the search found no match, which is the one case
    // that uses it. Records 1, 2 and 5 give 6 to a new repository, saved as "update-6.index.gz";
    // gaps are not filled.
    const std::int32_t index = record != nullptr ? record->index() : highest + 1;
    const uri_filename saved_file =
        f_database->database_directory().joined_with("core/indexes/update-" + std::to_string(index) + ".index.gz");
    // One index's archive in memory at a time.
    f_fetched_archive.reset();
    memory_file download;
    auto archive = std::make_unique<memory_file>();
    std::int32_t status = update_index_record_t::status_ok;
    bool downloaded = false;
    try {
        // An index this run saved already is asked for only when it changed.
        downloaded = didize::fetch_index_download(name, download);
        // Runs even when nothing new was downloaded, since it also fills the archive that is kept
        // below.
        if (!is_index_archive(download, *archive)) {
            throw didize::didize_exception_invalid("the download is no compressed tar archive");
        }
    } catch (const std::runtime_error&) {
        status = update_index_record_t::status_failed;
        zodu_output::log("failed updating index file from repository: %1.")
            .with_level(zodu_output::level_warning)
            .with_module(zodu_output::module_repository)
            .with_action("repository-update")
            .add_quoted_argument(name);
    }
    // Added after a failed download too, so that the failure is on record. The pointer is taken
    // after push_back, which may move the records.
    if (record == nullptr) {
        update_index_record_t fresh;
        fresh.set_index(index);
        fresh.set_uri(uri);
        f_records.push_back(fresh);
        record = &f_records.back();
    }
    record->set_status(status);
    // Zero stands for "not set yet", so the first times are written once and later fetches leave
    // them alone.
    if (record->first_check() == 0) {
        record->set_first_check(now);
    }
    if (status == update_index_record_t::status_ok) {
        if (record->first_success() == 0) {
            record->set_first_success(now);
        }
        record->set_last_success(now);
        if (downloaded) {
            // Reached only by a download that passed the check, so a bad one cannot overwrite the
            // saved index.
            download.save_file(saved_file, true, true);
            didize::remember_saved_index(name, saved_file, download);
        }
        // Archive and index number are set together, since the number tells which record the
        // archive belongs to. After a failure the archive stays null from the reset above.
        f_fetched_archive = std::move(archive);
        f_fetched_index = record->index();
    } else {
        record->set_last_failure(now);
    }
}

void repository_index::fetch_all_indexes()
{
    // The result can be ignored: without a file the records are simply empty. A bad line throws
    // before anything is fetched.
    read_update_index();
    memory_file sources;
    sources.read_file(f_database->database_directory().joined_with("core/sources.list"));
    std::vector<source_entry_t> entries;
    parse_sources_list(sources, entries);
    for (const source_entry_t& entry : entries) {
        if (entry.type() != "zodu") {
            continue;
        }
        const uri_filename base = uri_filename(entry.uri()).joined_with(entry.distribution());
        if (entry.components().empty()) {
            fetch_index(base);
        }
        for (const std::string& component : entry.components()) {
            fetch_index(base.joined_with(component));
        }
    }
    // Written once, after the last source. A failed download is already noted in its record and
    // does not prevent this, but an exception that leaves the loop does.
    write_update_index();
}
