// Sources lists: the repository lines of a "sources.list" file read into entries.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace memfile {
class memory_file;
}

// One repository line: type, options, URI, distribution and components.
class source_entry_t {
public:
    using options_t = std::map<std::string, std::string>;

    source_entry_t(std::string type, options_t options, std::string uri, std::string distribution,
                   std::vector<std::string> components);

    const std::string& type() const { return f_type; }
    const options_t& options() const { return f_options; }
    const std::string& uri() const { return f_uri; }
    const std::string& distribution() const { return f_distribution; }
    const std::vector<std::string>& components() const { return f_components; }
    std::size_t component_count() const { return f_components.size(); }
    // The component at index (std::out_of_range past the end).
    const std::string& component(std::size_t index) const { return f_components.at(index); }

private:
    std::string f_type;
    options_t f_options;
    std::string f_uri;
    std::string f_distribution;
    std::vector<std::string> f_components;
};

namespace didize {

// Appends one entry per repository line of the file (decompressed first when compressed); a bad line
// throws didize_exception_invalid, keeping the entries of the lines before it.
void parse_sources_list(memfile::memory_file& file, std::vector<source_entry_t>& entries);

// A location's text as it is stored and shown, with its user but without the password
// ("http://user@host/dir"), with the password of the first entry whose URI has that scheme, user, host
// and port put back; the text itself when it names no user or no entry has its password.
std::string with_source_password(const std::string& text, const std::vector<source_entry_t>& entries);

} // namespace didize
