/*
 * Turns each event into one JSON line and appends it to a log that is opened when an event first
 * needs it. The fields and the time stamp are formatted before the lock is taken. Under the lock
 * the log is opened if necessary, the event name is escaped, and the record is assembled and
 * written. Descriptor and session identifier live and end together: opening sets both and closing
 * clears both, so an event after a close starts a new log under a new identifier.
 */
#include "app/core/analytics_log.h"

#include <windows.h>

#include <rpc.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/json_fields.h"
#include "app/core/log_files.h"
#include "app/core/utf16_text.h"

namespace
{

// Fields larger than this are not written.
constexpr std::size_t kMaxFieldsSize = 64 * 1024 * 1024;
constexpr const char *kNoSessionId = "000000000000000000_DEADBEEF0000SAD00FACE0000000000";

// Guards the descriptor, the session identifier and each record's write.
SRWLOCK analytics_lock = SRWLOCK_INIT;
// Negative means that no log is open, and it is the test by which an event decides to open one.
int analytics_log = -1;
// An owned block. It can be null while the log is open, when memory ran out, so readers test it
// separately.
char *session_id = nullptr;

bool utc_text(const char *format, char *buffer, std::size_t size)
{
    return vkFormatTime(std::time(nullptr), true, format, buffer, size) > 0;
}

char *new_session_id()
{
    char stamp[40];
    UUID uuid;
    const RPC_STATUS status = UuidCreate(&uuid);
    RPC_WSTR text = nullptr;
    // The stamp takes 18 characters: 14 digits, "000" and "_". A UUID that is unique only on this
    // computer is accepted too. The conversion to text comes last, so on this way out there is no
    // RPC string to free.
    if (!utc_text("%Y%m%d%H%M%S000_", stamp, sizeof(stamp)) ||
        (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) || UuidToStringW(&uuid, &text) != RPC_S_OK) {
        return vkDuplicateString(kNoSessionId);
    }
    char *narrow = vkUTF16ToUTF8(reinterpret_cast<wchar_t *>(text));
    // The RPC string has its own release function; vkFree is for the narrow copy only.
    RpcStringFreeW(&text);
    char *id = narrow != nullptr ? vkConcatenateStrings(stamp, narrow) : vkDuplicateString(kNoSessionId);
    vkFree(narrow);
    return id;
}

// Call with analytics_lock held exclusively. A failure leaves the descriptor negative, so the next
// event tries again.
void open_analytics_log()
{
    char path[kVkLog_PathSize];
    if (!vkGetLogFilePath("Parcelry", "VorlexParcelryAnalytics.log", path, sizeof(path))) {
        return;
    }
    analytics_log = OpenStampedLogFile(path);
    if (analytics_log >= 0) {
        vkFree(session_id);
        session_id = new_session_id();
    }
}

} // namespace

void LogAnalyticsEvent(const char *event, const char *fieldsFormat, ...)
{
    if (event == nullptr || fieldsFormat == nullptr) {
        return;
    }
    // The fields get a block of the format's length and 4096 bytes, made larger until they fit whole: a
    // record cut inside a string would not be JSON.
    std::size_t fields_size = std::strlen(fieldsFormat) + 4096;
    char *fields = nullptr;
    std::size_t fields_length = 0;
    // The size doubles on each pass: a format of 100 characters tries 4196, 8392, then 16784
    // bytes. Past kMaxFieldsSize, or without memory, the event is dropped; the previous block is
    // already freed by then.
    for (bool whole = false; !whole;) {
        vkFree(fields);
        fields = fields_size <= kMaxFieldsSize ? static_cast<char *>(vkAllocate(fields_size)) : nullptr;
        if (fields == nullptr) {
            return;
        }
        // Formatting uses up the list, so each pass has to start it again.
        va_list args;
        va_start(args, fieldsFormat);
        fields_length = vkFormatJSONFieldsWholeV(fields, fields_size, fieldsFormat, args, &whole);
        va_end(args);
        fields_size *= 2;
    }

    char stamp[64];
    if (!utc_text("{\"_Timestamp\":\"%Y-%m-%dT%H:%M:%S.000Z\",", stamp, sizeof(stamp))) {
        std::strcpy(stamp, "{\"_Timestamp\":\"0000-00-00T00:00:00.000Z\",");
    }
    AcquireSRWLockExclusive(&analytics_lock);
    if (analytics_log < 0) {
        open_analytics_log();
    }
    char *record = nullptr;
    if (analytics_log >= 0) {
        const char *id = session_id != nullptr ? session_id : kNoSessionId;
        const std::size_t size = std::strlen(stamp) + std::strlen(event) * 6 + std::strlen(id) + fields_length + 64;
        record = static_cast<char *>(vkAllocate(size));
        if (record != nullptr) {
            const std::size_t event_size = std::strlen(event) * 6 + 1;
            char *escaped = static_cast<char *>(vkAllocate(event_size));
            if (escaped != nullptr) {
                vkEscapeJSONString(escaped, event_size, event);
                const int length = std::snprintf(record, size, "%s\"_Type\":\"%s\",\"_SessionId\":\"%s\",%s}\n", stamp,
                                                 escaped, id, fields);
                vkWriteLogBytes(analytics_log, record, static_cast<std::size_t>(length));
                vkFree(escaped);
            } else {
                vkFree(record);
                // Cleared so that the debug print and the vkFree below, which both ignore null, do
                // nothing.
                record = nullptr;
            }
        }
    }
    ReleaseSRWLockExclusive(&analytics_lock);
    // Printed after the lock is released, so a slow debugger does not hold up other threads'
    // events.
    vkDebugPrintText(record);
    vkFree(record);
    vkFree(fields);
}

bool vkGetAnalyticsSessionId(char *buffer, unsigned size)
{
    // The text is copied under the lock because closing the log frees it.
    AcquireSRWLockExclusive(&analytics_lock);
    const bool found = session_id != nullptr && vkCopyText(buffer, size, session_id);
    ReleaseSRWLockExclusive(&analytics_lock);
    return found;
}

void vkCloseAnalyticsLog()
{
    AcquireSRWLockExclusive(&analytics_lock);
    CloseLogFile(analytics_log);
    analytics_log = -1;
    vkFree(session_id);
    session_id = nullptr;
    ReleaseSRWLockExclusive(&analytics_lock);
}
