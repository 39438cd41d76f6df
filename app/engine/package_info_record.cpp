/*
 * Turns the dependency and conflict texts of a package into forms that can be compared, and frees
 * the rows that hold them. ParseDependsList cuts its text at commas and gives each non-empty piece
 * to ParseDependsEntry, which takes the name and passes the rest to ParseDependsVersion.
 * CompareDependsVersion later weighs a version text against such an entry with the same number
 * reader, so both sides are split alike. The names belong to the list and go with
 * DeleteDependsList, which FreePackageInfoRecord calls for a row's own list.
 */
#include "app/engine/package_info_record.h"

#include <climits>
#include <cstring>
#include <new>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"

namespace
{

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The terminator is not white, so the scan stops at the end of the text without a length.
const char *skip_white(const char *text)
{
    while (is_white(*text)) {
        ++text;
    }
    return text;
}

// The decimal number at the start of a piece, 0 when it has none; saturates instead of wrapping.
std::int32_t read_number(const char *piece, const char *end)
{
    std::int64_t value = 0;
    for (; piece < end && *piece >= '0' && *piece <= '9'; ++piece) {
        value = value * 10 + (*piece - '0');
        // Checked after every digit, so value is at most INT32_MAX before the next multiplication
        // and cannot overflow 64 bits. Reading stops at the first character that is no digit:
        // "12b4" gives 12.
        if (value > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<std::int32_t>(value);
}

// Reads the first three of the dot-separated pieces of [text, end) (empty pieces skipped; a fourth and
// later are dropped): false when there is no piece at all.
bool read_version_numbers(const char *text, const char *end, std::int32_t numbers[3])
{
    int pieces = 0;
    std::int32_t read[3] = {0, 0, 0};
    const char *piece = text;
    while (piece < end) {
        const char *dot = static_cast<const char *>(std::memchr(piece, '.', end - piece));
        const char *stop = dot != nullptr ? dot : end;
        if (stop > piece) {
            if (pieces < 3) {
                read[pieces] = read_number(piece, stop);
            }
            // Counted even without digits, so "abc" is a version of 0.0.0 and not a missing one.
            // "1..2.3.4" gives 1, 2 and 3.
            ++pieces;
        }
        piece = stop + 1;
    }
    if (pieces == 0) {
        return false;
    }
    // Copied at the end so that the caller's numbers stay untouched when there is no piece.
    std::memcpy(numbers, read, sizeof(read));
    return true;
}

// The one number the versions are compared by, in 64 bits: date versions such as 20221221 pass 32.
std::int64_t version_key(const std::int32_t numbers[3])
{
    // 2.5.10 becomes 2005010. Even with saturated numbers the sum is near 2.1e15, far inside 64
    // bits.
    return static_cast<std::int64_t>(numbers[0]) * 1000000 + static_cast<std::int64_t>(numbers[1]) * 1000 + numbers[2];
}

// Reads the operator at text into op; the number of characters taken, or -1 when it is refused.
int read_operator(const char *text, std::int32_t *op)
{
    // The strict forms are doubled, "<<" and ">>"; a single "<" or ">" is refused and leaves op as
    // it was. With no operator at all nothing is taken and ">=" is assumed, so "(1.2)" means 1.2
    // or later.
    if (text[0] == '<') {
        if (text[1] == '<' || text[1] == '=') {
            *op = text[1] == '<' ? kDependsOp_Less : kDependsOp_LessEqual;
            return 2;
        }
        DebugPrint("VxTolvaManager::ParseDependsVersion: unknown operator: <%c\n", text[1]);
        return -1;
    }
    if (text[0] == '>') {
        if (text[1] == '>' || text[1] == '=') {
            *op = text[1] == '>' ? kDependsOp_Greater : kDependsOp_GreaterEqual;
            return 2;
        }
        DebugPrint("VxTolvaManager::ParseDependsVersion: unknown operator: >%c\n", text[1]);
        return -1;
    }
    if (text[0] == '=') {
        *op = kDependsOp_Equal;
        return 1;
    }
    *op = kDependsOp_GreaterEqual;
    return 0;
}

} // namespace

char *VxPackageRecords::MakeConflictsText(const char *value)
{
    if (value == nullptr) {
        return nullptr;
    }
    // Room for a comma at every character: three characters each, two quotes and the terminator.
    const std::size_t length = std::strlen(value);
    // The worst case fits exactly: the value "," becomes two quoted empty names, five characters,
    // plus the terminator, which is 1 * 3 + 3.
    char *text = static_cast<char *>(vkAllocateZeroed(length * 3 + 3));
    if (text == nullptr) {
        return nullptr;
    }
    char *out = text;
    *out++ = '"';
    // "foo, bar" becomes "foo","bar" with the quotes in the text. They let a search for a quoted
    // name match whole names, so "foo" is not found inside "foobar".
    for (const char *in = value; *in != '\0'; ++in) {
        if (*in == ' ' || *in == '\t') {
            continue;
        }
        if (*in == ',') {
            *out++ = '"';
            *out++ = ',';
            *out++ = '"';
        } else {
            *out++ = *in;
        }
    }
    *out = '"';
    // The zeroed block supplies the terminator. The caller owns the text.
    return text;
}

VkDynaArray<DependsEntry> *VxPackageRecords::ParseDependsList(const char *value)
{
    if (value == nullptr) {
        return nullptr;
    }
    auto *list = new (std::nothrow) VkDynaArray<DependsEntry>();
    // The text is cut in place below, so the work is done on a copy.
    char *copy = vkDuplicateString(value);
    if (list == nullptr || copy == nullptr) {
        delete list;
        vkFree(copy);
        return nullptr;
    }
    char *piece = copy;
    while (piece != nullptr) {
        char *comma = std::strchr(piece, ',');
        if (comma != nullptr) {
            *comma = '\0';
        }
        // Only empty pieces (",,", a trailing ",") are skipped; a piece of blanks is an entry with an empty
        // name.
        if (*piece != '\0') {
            DependsEntry entry = {};
            ParseDependsEntry(piece, &entry);
            const int count = list->GetCount();
            *list << entry;
            // The append gives no result of its own, so an unchanged count is the sign that it
            // failed. The name then has no owner and is freed here; otherwise it belongs to the
            // list.
            if (list->GetCount() == count) {
                vkFree(entry.name);
            }
        }
        piece = comma != nullptr ? comma + 1 : nullptr;
    }
    vkFree(copy);
    return list;
}

void VxPackageRecords::ParseDependsEntry(const char *item, DependsEntry *entry)
{
    const char *start = skip_white(item);
    const char *end = start;
    // The name runs to the first blank, so a version needs a blank before its "(": "foo(>=1)" is
    // all name. "foo (>= 1.2)" gives foo, operator 3 and the numbers 1, 2, 0.
    while (*end != '\0' && !is_white(*end)) {
        ++end;
    }
    const std::size_t length = end - start;
    entry->name = static_cast<char *>(vkAllocateZeroed(length + 1));
    if (entry->name != nullptr) {
        std::memcpy(entry->name, start, length);
    }
    const char *rest = skip_white(end);
    if (*rest != '\0') {
        ParseDependsVersion(rest, entry);
    }
}

bool VxPackageRecords::ParseDependsVersion(const char *text, DependsEntry *entry)
{
    if (text == nullptr || text[0] != '(') {
        return false;
    }
    std::int32_t op = kDependsOp_None;
    const int taken = read_operator(text + 1, &op);
    if (taken < 0) {
        return false;
    }
    // Set before the numbers are read: "(>= )" returns false but keeps its operator, and in a
    // zeroed entry it compares as 0.0.0 or later.
    entry->op = op;
    const char *version = skip_white(text + 1 + taken);
    const char *end = version;
    // The closing parenthesis is optional; a blank or the end of the text also ends the version.
    while (*end != '\0' && *end != ')' && !is_white(*end)) {
        ++end;
    }
    std::int32_t numbers[3];
    if (!read_version_numbers(version, end, numbers)) {
        return false;
    }
    entry->major = numbers[0];
    entry->minor = numbers[1];
    entry->patch = numbers[2];
    return true;
}

bool VxPackageRecords::CompareDependsVersion(const DependsEntry *entry, const char *version)
{
    std::int32_t given[3];
    // A requirement that cannot be checked counts as met. Missing pieces are 0, so "1.2" equals
    // 1.2.0.
    if (entry == nullptr || version == nullptr ||
        !read_version_numbers(version, version + std::strlen(version), given)) {
        return true;
    }
    const std::int32_t wanted[3] = {entry->major, entry->minor, entry->patch};
    const std::int64_t have = version_key(given);
    const std::int64_t need = version_key(wanted);
    switch (entry->op) {
    case kDependsOp_Equal:
        return have == need;
    case kDependsOp_Greater:
        return have > need;
    case kDependsOp_GreaterEqual:
        return have >= need;
    case kDependsOp_Less:
        return have < need;
    case kDependsOp_LessEqual:
        return have <= need;
    // An entry without an operator accepts whatever version is given.
    default:
        return true;
    }
}

const char *VxPackageRecords::GetDependsOperatorText(std::int32_t op)
{
    // Indexed by the operator's value, so the order has to follow the kDependsOp constants.
    static const char *const texts[] = {"", "=", ">", ">=", "<", "<="};
    return op >= kDependsOp_Equal && op <= kDependsOp_LessEqual ? texts[op] : "";
}

void VxPackageRecords::DeleteDependsList(VkDynaArray<DependsEntry> *list)
{
    if (list == nullptr) {
        return;
    }
    DependsEntry *entries = list->Lock(0);
    for (int i = 0; entries != nullptr && i < list->GetCount(); ++i) {
        // The list holds bare pointers, so the names are freed while its entries can still be
        // read.
        vkFree(entries[i].name);
    }
    list->Unlock();
    delete list;
}

// Meant for a row that owns its strings, not for a copy of one, which shares the same pointers.
// The record's own memory is left to its holder.
void VxPackageRecords::FreePackageInfoRecord(PackageInfoRecord *record)
{
    if (record == nullptr) {
        return;
    }
    // A new string field must be added here too, or the clearing below would drop its pointer and
    // leak the block.
    char **strings[] = {
        &record->package,         &record->packageName,     &record->packagePath,     &record->group,
        &record->vendor,          &record->versionText,     &record->version,         &record->baseVersion,
        &record->delta,           &record->description,     &record->updateAvailable, &record->launchTarget,
        &record->launchArgs,      &record->releaseNotesUrl, &record->appLocale,       &record->conflicts,
        &record->progressLogFile, &record->errorMapFile,    &record->bundlePart,      &record->installSize,
        &record->machineIds,      &record->packageMd5};
    for (char **field : strings) {
        vkFree(*field);
    }
    if (record->icon != nullptr) {
        DeleteObject(record->icon);
    }
    DeleteDependsList(record->depends);
    std::memset(static_cast<void *>(record), 0, sizeof(*record));
}
