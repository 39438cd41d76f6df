/*
 * Reads and parses the source list afresh on each call to find the password for an address, and
 * hands the address back unchanged when the file cannot be read or parsed.
 */
#include "app/engine/source_credentials.h"

#include <exception>
#include <vector>

#include "app/engine/core_folder_file.h"
#include "package_library/database/sources_list.h"
#include "package_library/foundation/memory_file.h"

std::string vkWithSourcePassword(const std::string &address)
{
    // An address without '@' can name no user, so the file is not read.
    if (address.find('@') == std::string::npos) {
        return address;
    }
    VxCoreFolderFile file("sources.list");
    std::string bytes;
    if (!file.ReadMapped(bytes)) {
        return address;
    }
    try {
        memfile::memory_file list;
        list.create(memfile::format_other);
        list.append_bytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        std::vector<source_entry_t> entries;
        didize::parse_sources_list(list, entries);
        return didize::with_source_password(address, entries);
    } catch (const std::exception &) {
        return address; // a list that does not read lends no password
    }
}
