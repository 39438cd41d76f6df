// The side of memory_file::read_file for names that are not disk paths: "http" reads, other schemes refused.
#include "package_library/foundation/http_client.h"
#include "package_library/foundation/memory_file.h"

#include "package_library/foundation/file_info.h"
#include "package_library/foundation/uri_filename.h"

namespace memfile {

namespace {

// Appends each piece of the body to the backing file and asks the progress callback whether to go on.
class memory_file_sink : public http_client::body_sink {
public:
    memory_file_sink(memory_file& file, block_manager& buffer, progress_callback callback, void* data)
        : f_file(file), f_buffer(buffer), f_callback(callback), f_data(data)
    {
    }
    void append(const char* data, std::size_t size) override { f_buffer.append(data, static_cast<std::int64_t>(size)); }
    bool progress(std::uint64_t read, std::uint64_t total) override
    {
        return f_callback != nullptr && f_callback(&f_file, read, total, f_data);
    }

private:
    memory_file& f_file;
    block_manager& f_buffer;
    progress_callback f_callback;
    void* f_data;
};

} // namespace

namespace {

// An HTTP file as an entry: a regular file of mode 0644 named by its request path.
void describe_http_entry(memory_file::file_info& info, const zodu_filename::uri_filename& name,
                         const http_client::read_result& result)
{
    info.set_file_type(file_type_regular);
    info.set_permissions(0644);
    info.set_entry_name(result.entry_name);
    if (result.modified_time_defined) {
        info.set_modified_time(result.modified_time);
    }
    info.set_data_size(static_cast<std::int64_t>(result.size));
    info.set_location(name);
}

} // namespace

// A failed or canceled read leaves the memory file reset: it never holds part of a body.
http_client::read_result memory_file::fetch_http_file(const zodu_filename::uri_filename& name,
                                                      const http_client::read_options& options)
{
    const std::string shown = name.input_text_without_password();
    // Every read starts from an undefined file, so a refused scheme leaves no earlier data behind.
    reset();
    if (name.scheme_part() != "http") {
        throw memfile_exception_parameter(http_client::unsupported_scheme_message(name.scheme_part(), shown));
    }
    f_filename = name;
    memory_file_sink sink(*this, f_buffer, f_progress_callback, f_progress_data);
    try {
        return http_client::http_get(name.input_text(), shown, sink, options);
    } catch (...) {
        reset();
        throw;
    }
}

void memory_file::read_http_file(const zodu_filename::uri_filename& name, file_info* info)
{
    const http_client::read_result result = fetch_http_file(name, http_client::read_options());
    if (info != nullptr) {
        describe_http_entry(*info, name, result);
    }
    read_format_of(name);
}

bool memory_file::read_http_file_if_changed(const zodu_filename::uri_filename& name,
                                            http_client::validators& validators)
{
    http_client::read_options options;
    options.held = validators;
    const http_client::read_result result = fetch_http_file(name, options);
    validators = result.given;
    if (result.not_modified) {
        reset();
        return false;
    }
    read_format_of(name);
    return true;
}

} // namespace memfile
