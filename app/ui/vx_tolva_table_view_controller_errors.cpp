// Error reports of failed package operations: one analytics event, one box (or main-log line), the
// transaction's item dropped and the queue continued; installation errors may show the package's own
// message from its error-map file.
#include "app/ui/vx_tolva_table_view_controller.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/analytics_log.h"
#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/core/vk_file.h"
#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_ui.h"
#include "package_library/foundation/ascii_digits.h"

namespace
{

constexpr int kDownload_UnhandledStatus = 35;
// A message of an error-map file is cut to this many bytes.
constexpr std::size_t kErrorMapMessageMax = 2047;
constexpr std::size_t kTextSize = 2048;

const char *text_or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

HWND main_window()
{
    VxTolvaUI *ui = VxTolvaUI::PeekInstance();
    return ui != nullptr ? ui->GetWindow() : nullptr;
}

// A box of the error icon while the prompt flag is up (it may be up already for an outer box).
void show_error_box(bool &promptOpen, const char *title, const char *message)
{
    VxTolvaAppServices *services = vkGetAppServices();
    if (services == nullptr) {
        return;
    }
    const bool outer = promptOpen;
    promptOpen = true;
    services->MessageBoxUTF8(main_window(), message, title, MB_OK | MB_ICONERROR);
    promptOpen = outer;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

using ascii_digits::hex_value;

// Reads a code as "%x" does (white space, a sign, an optional 0x, hexadecimal digits) from line[*at, end):
// false when there is no digit; *at is left after the digits.
bool read_hex_code(const char *line, std::size_t end, std::size_t *at, unsigned int *code)
{
    std::size_t i = *at;
    while (i < end && is_blank(line[i])) {
        ++i;
    }
    bool negative = false;
    if (i < end && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    if (i + 2 < end && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') && hex_value(line[i + 2]) >= 0) {
        i += 2;
    }
    unsigned int value = 0;
    const std::size_t first = i;
    while (i < end && hex_value(line[i]) >= 0) {
        value = value * 16u + static_cast<unsigned int>(hex_value(line[i]));
        ++i;
    }
    if (i == first) {
        return false;
    }
    *at = i;
    *code = negative ? 0u - value : value;
    return true;
}

// Copies the message with its escapes resolved ("\n" a line break, "\\" one backslash) into text.
void resolve_escapes(const char *message, std::size_t length, char *text)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (message[i] == '\\' && i + 1 < length && message[i + 1] == 'n') {
            text[out++] = '\r';
            text[out++] = '\n';
            ++i;
        } else if (message[i] == '\\' && i + 1 < length && message[i + 1] == '\\') {
            text[out++] = '\\';
            ++i;
        } else {
            text[out++] = message[i];
        }
    }
    text[out] = '\0';
}

// The message of the first line of data whose code is code and that has a blank after the code.
bool find_error_message(const char *data, std::size_t size, unsigned int code, char *text)
{
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && data[end] != '\r' && data[end] != '\n') {
            ++end;
        }
        const std::size_t line = pos;
        pos = end + ((end + 1 < size && data[end] == '\r' && data[end + 1] == '\n') ? 2 : 1);
        std::size_t at = line;
        unsigned int lineCode = 0;
        if (end == line || !read_hex_code(data, end, &at, &lineCode) || lineCode != code) {
            continue;
        }
        while (at < end && !is_blank(data[at])) {
            ++at;
        }
        if (at == end) {
            continue;
        }
        const char *message = data + at + 1;
        std::size_t length = end - (at + 1);
        if (length > kErrorMapMessageMax) {
            length = vkUTF8CutLength(message, kErrorMapMessageMax);
        }
        resolve_escapes(message, length, text);
        return true;
    }
    return false;
}

// The error-map file to read: the user's language variant ("path-es") when one exists, else path.
std::string error_map_for_language(const char *path)
{
    if (VxEnvironment::GetLanguageIndex() != kVxEnvironment_English) {
        char language[16] = {};
        const char *name = VxEnvironment::GetLanguageName(language, sizeof(language));
        if (name != nullptr && name[0] != '\0') {
            const std::string variant = std::string(path) + "-" + name;
            if (vkFileExists(variant.c_str()) && !vkIsDirectory(variant.c_str())) {
                return variant;
            }
        }
    }
    return path;
}

} // namespace

void VxTolvaTableViewController::ReportError(const char *title, const char *message, bool concernsTransaction)
{
    title = text_or_empty(title);
    message = text_or_empty(message);
    LogAnalyticsEvent("Analytics.Application.Error", "\"ErrorTitle\":\"%s\", \"ErrorMsg\":\"%s\"", title, message);
    const bool outerPrompt = mPromptOpen;
    // The failed transaction ends before the box: what arrives while it is up (a late reply of the same
    // transaction, the start of the next one) can no longer take this report for its own or be taken by it.
    if (concernsTransaction) {
        const char *key = mCurrentCell != nullptr ? mCurrentCell->GetPackagePath()
                                                  : (mRefusedKey.empty() ? nullptr : mRefusedKey.c_str());
        SetFailureExitCode(kVxTolvaExit_TransactionFailed, key);
        DropTransactionItems();
        mCurrentCell = nullptr;
    }
    if (vkIsCommandLineMode()) {
        LogMessage("%s - %s\n", title, message);
    } else {
        show_error_box(mPromptOpen, title, message);
    }
    if (concernsTransaction && mCurrentCell == nullptr) {
        HideProgressDialog();
    }
    char *runningKey = mCurrentCell != nullptr ? vkDuplicateString(mCurrentCell->GetPackagePath()) : nullptr;
    // The layout makes new cells; a caller that still holds cells behind an outer box keeps the old ones.
    if (mTableView != nullptr && !outerPrompt) {
        mTableView->LayoutTable();
        mTableView->Invalidate(nullptr);
        if (runningKey != nullptr) {
            // The running transaction goes on: its cell is the new one of the same package.
            mCurrentCell = FindCellByURL(runningKey);
        }
    }
    vkFree(runningKey);
    KickoffQueueInstall();
    if (!mPromptOpen) {
        Tick();
    }
}

void VxTolvaTableViewController::ShowInstallError(const char *packageName, const char *detail, int code,
                                                  bool concernsTransaction)
{
    char title[kTextSize];
    char message[kTextSize];
    vkCopyText(title, sizeof(title), VxEnvironment::GetString(kPackageListText_InstallationError));
    const char *display = packageName != nullptr && packageName[0] != '\0' ? GetDisplayName(packageName) : nullptr;
    if (title[0] != '\0' && display != nullptr && display[0] != '\0') {
        const std::string full = std::string(title) + " - " + display;
        vkCopyText(title, sizeof(title), full.c_str());
    }
    vkCopyText(message, sizeof(message), VxEnvironment::GetString(kString_ContactSupport));
    if (code != 0) {
        VxTolvaTableViewCell *cell = FindCellByName(packageName);
        const char *map = cell != nullptr ? cell->GetErrorMapFile() : nullptr;
        char own[kTextSize];
        if (map != nullptr && LookupErrorMap(code, map, own)) {
            ReportError(title, own, concernsTransaction);
            return;
        }
    }
    if (detail != nullptr) {
        LogMessage("%s - %s\n", message, detail);
    }
    ReportError(title, message, concernsTransaction);
}

bool VxTolvaTableViewController::LookupErrorMap(int code, const char *path, char *text)
{
    if (path == nullptr || path[0] == '\0' || text == nullptr) {
        return false;
    }
    const std::string chosen = error_map_for_language(path);
    // Opening for reading would create a missing file.
    if (!vkFileExists(chosen.c_str()) || vkIsDirectory(chosen.c_str())) {
        return false;
    }
    VkFile file(chosen.c_str(), kVkFile_Read);
    const char *data = static_cast<const char *>(file.MemoryMap(nullptr));
    if (data == nullptr) {
        return false;
    }
    const bool found =
        find_error_message(data, static_cast<std::size_t>(file.GetSize()), static_cast<unsigned int>(code), text);
    file.Close();
    return found;
}

void VxTolvaTableViewController::ShowDownloadError(const char *packageName, int result, int httpStatus)
{
    const char *display = GetDisplayName(packageName);
    VkWideText name(display != nullptr ? display : text_or_empty(packageName));
    const wchar_t *wide = name.get() != nullptr ? name.get() : L"";
    char caption[kTextSize];
    char text[kTextSize];
    vkCopyText(caption, sizeof(caption), VxEnvironment::GetString(kString_DownloadProblem));
    if (result == kDownload_UnhandledStatus) {
        vkCopyText(text, sizeof(text), VxEnvironment::GetString(kString_DownloadStatus, wide, httpStatus));
    } else {
        vkCopyText(text, sizeof(text), VxEnvironment::GetString(kString_DownloadResult, wide, result));
    }
    if (vkIsCommandLineMode()) {
        LogMessage("%s - %s\n", caption, text);
    } else {
        show_error_box(mPromptOpen, caption, text);
    }
}
