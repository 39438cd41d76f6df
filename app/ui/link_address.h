// Which link addresses the program opens: links come from package data, so only web addresses are handed
// to the shell.
#pragma once

// True for an address that begins with "http://" or "https://" (the scheme in any case).
bool vkIsWebAddress(const char *address);
