// The per-run analytics log "VorlexParcelryAnalytics<UTC stamp>.log": one JSON object per event.
#pragma once

// Writes one record {"_Timestamp":..,"_Type":event,"_SessionId":..,fields} whole; the fields format
// is printf-style and every value inside its quotes is JSON-escaped (see vkFormatJSONFields). Opens
// the log and makes the session identifier on first use (retried while it fails). Any thread.
void LogAnalyticsEvent(const char *event, const char *fieldsFormat, ...) __attribute__((format(gnu_printf, 2, 3)));
// The session identifier of the open analytics log, copied into buffer (size bytes); false when none.
bool vkGetAnalyticsSessionId(char *buffer, unsigned size);
// Closes the analytics log and frees the session identifier; a later event opens a new one.
void vkCloseAnalyticsLog();
