// The main log "VorlexParcelry.log": one time-stamped line per message, also echoed to the parent
// console in command-line mode and sent to the debug print.
#pragma once

// Formats the message into 4096 bytes (longer ones are cut) and writes it whole after a local
// "%Y/%m/%d %H:%M:%S: " prefix; opens the log on first use (retried while it fails). Any thread.
void LogMessage(const char *format, ...) __attribute__((format(gnu_printf, 1, 2)));
// Writes text unchanged and whole, however long, after the same prefix and to the same sinks as LogMessage;
// null is ignored. Any thread.
void vkLogMessageText(const char *text);
// Closes the main log and the console handle and detaches from the console; a later line reopens.
void vkCloseMainLog();
