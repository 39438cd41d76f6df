// What the source lists read from outside the manager: string-table addresses, documents over HTTP and
// the main window's address of a source line.
#pragma once

#include <string>

// The string-table text of id in UTF-8 (up to 4096 bytes); empty when there is none.
std::string vkLoadStringUTF8(int id);
// The document at address into bytes (a memory file's HTTP read): false when it has no data; the
// library's exceptions pass through.
bool vkDownloadDocument(const std::string &address, std::string &bytes);
// A new text: the address of a source line through the registered main window; null without one.
char *vkSourceLineToURL(const char *line);
