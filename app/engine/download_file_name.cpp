#include "app/engine/download_file_name.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/string_hash.h"
#include "app/core/utf16_text.h"
#include "package_library/foundation/name_rules.h"

namespace
{

bool is_forbidden(unsigned char c)
{
    return c < 0x20 || c == 0x7f || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// Cuts name to the longest length on a character boundary, then drops trailing dots and blanks.
void cut_to_length(std::string &name)
{
    if (name.size() > static_cast<std::size_t>(kDownloadFileName_MaxLength)) {
        name.resize(vkUTF8CutLength(name.c_str(), kDownloadFileName_MaxLength));
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
}

} // namespace

char *vkMakeDownloadFileName(const char *address)
{
    if (address == nullptr) {
        return nullptr;
    }
    // The query and the fragment go first: they may hold '/' themselves.
    const std::size_t end = std::strcspn(address, "?#");
    std::size_t begin = end;
    while (begin > 0 && address[begin - 1] != '/') {
        --begin;
    }
    const char *start = address + begin;
    const std::size_t length = end - begin;

    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(start[i]);
        name += is_forbidden(c) ? '_' : static_cast<char>(c);
    }
    cut_to_length(name);
    if (name.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof(fallback), "download-%016llx",
                      static_cast<unsigned long long>(vkHashString(address)));
        name = fallback;
    } else if (zodu_util::is_reserved_device_name(name)) {
        // The prefix counts: the name is cut again to stay within the length.
        name.insert(0, "_");
        cut_to_length(name);
    }
    return vkDuplicateString(name.c_str());
}
