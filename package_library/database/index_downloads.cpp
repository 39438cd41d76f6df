#include "package_library/database/index_downloads.h"

#include <map>
#include <mutex>
#include <string>

#include "package_library/foundation/http_client.h"
#include "package_library/foundation/slim_lock.h"
#include "package_library/foundation/uri_filename_messages.h"
#include "package_library/foundation/zodu_exception.h"

using memfile::memory_file;
using zodu_filename::uri_filename;

namespace didize {

namespace {

// A saved fetch: where it lies, what it held (its size and digest, so that a copy changed since is not
// taken for it) and what the server said of it.
struct saved_index_t {
    std::string file;
    std::int64_t size = 0;
    std::string md5;
    http_client::validators validators;
};

struct saved_indexes_t {
    slim_lock::mutex lock;
    std::map<std::string, saved_index_t> by_name;
};

// Never freed: the indexes may be fetched until the process ends.
saved_indexes_t& saved_indexes()
{
    static saved_indexes_t* indexes = new saved_indexes_t();
    return *indexes;
}

// What the server said of the last download of this thread, for remember_saved_index().
struct last_download_t {
    std::string name;
    http_client::validators validators;
};
thread_local last_download_t t_last_download;

std::string key_of(const uri_filename& name)
{
    return zodu_filename::text_without_password(name.to_text(false));
}

// Reads the saved copy into download: false when it is gone or no longer what was saved.
bool read_saved_copy(const saved_index_t& saved, memory_file& download)
{
    try {
        // A copy of its own: the saved file may be replaced while the download is still in use.
        download.read_file(uri_filename(saved.file));
        return download.content_size() == saved.size && download.md5_hex_digest() == saved.md5;
    } catch (const memfile::memfile_exception&) {
        return false;
    }
}

} // namespace

bool fetch_index_download(const uri_filename& name, memory_file& download)
{
    t_last_download = last_download_t();
    if (name.scheme_part() != "http") {
        download.read_file(name, nullptr);
        return true;
    }
    const std::string key = key_of(name);
    saved_index_t saved;
    {
        saved_indexes_t& indexes = saved_indexes();
        const std::lock_guard<slim_lock::mutex> guard(indexes.lock);
        const auto found = indexes.by_name.find(key);
        if (found != indexes.by_name.end()) {
            saved = found->second;
        }
    }
    // Without validators the server sends the index whatever it holds.
    http_client::validators validators = saved.validators;
    if (!download.read_http_file_if_changed(name, validators)) {
        if (read_saved_copy(saved, download)) {
            return false;
        }
        // The copy changed since it was saved: the index is fetched in full.
        validators = http_client::validators();
        download.read_http_file_if_changed(name, validators);
    }
    t_last_download.name = key;
    t_last_download.validators = validators;
    return true;
}

void remember_saved_index(const uri_filename& name, const uri_filename& saved_file, memory_file& download)
{
    const std::string key = key_of(name);
    saved_indexes_t& indexes = saved_indexes();
    if (t_last_download.name != key || t_last_download.validators.empty()) {
        // Nothing tells a later state of it from this one.
        const std::lock_guard<slim_lock::mutex> guard(indexes.lock);
        indexes.by_name.erase(key);
        return;
    }
    saved_index_t saved;
    saved.file = saved_file.to_text(false);
    saved.size = download.content_size();
    saved.md5 = download.md5_hex_digest();
    saved.validators = t_last_download.validators;
    const std::lock_guard<slim_lock::mutex> guard(indexes.lock);
    indexes.by_name[key] = std::move(saved);
}

} // namespace didize
