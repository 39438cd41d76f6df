/*
 * Fetches texts from the string table, the library's file reader and the registered main window,
 * giving callers plain strings with an empty string, false or null when nothing was found.
 */
#include "app/engine/source_documents.h"

#include <cstdint>

#include "app/core/app_services.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "package_library/foundation/memory_file.h"

namespace
{

constexpr std::size_t kStringBytes = 4096;

} // namespace

std::string vkLoadStringUTF8(int id)
{
    wchar_t text[kStringBytes / sizeof(wchar_t)];
    // The size is passed in bytes, not characters: 4096 bytes hold 2048 two-byte characters.
    if (VxEnvironment::GetStringW(id, text, sizeof(text)) <= 0) {
        return std::string();
    }
    char utf8[kStringBytes];
    vkUTF16ToUTF8Buffer(text, utf8, sizeof(utf8));
    return utf8;
}

bool vkDownloadDocument(const std::string &address, std::string &bytes)
{
    memfile::memory_file document;
    document.read_file(zodu_filename::uri_filename(address), nullptr);
    const std::int64_t count = document.content_size();
    // An empty document is not mapped and returns false as well, leaving bytes as it was.
    const std::uint8_t *data = count > 0 ? document.buffer().mapped_data() : nullptr;
    if (data == nullptr) {
        return false;
    }
    bytes.assign(reinterpret_cast<const char *>(data), static_cast<std::size_t>(count));
    return true;
}

char *vkSourceLineToURL(const char *line)
{
    VxTolvaUIServices *ui = vkGetUIServices();
    return ui != nullptr ? ui->SourceLineToURL(line) : nullptr;
}
