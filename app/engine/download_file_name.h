// The file name under which a package address is downloaded into the per-run temporary folder.
#pragma once

// Longest file name made, in bytes.
constexpr int kDownloadFileName_MaxLength = 200;

// A new text (core block, freed by the caller): the last part after '/' of the address without its
// query or fragment, with characters that Windows names cannot hold (and '\', ':') replaced by '_', trailing
// dots and blanks removed, device names prefixed with '_', and cut to the maximum length; a name that
// ends up empty, "." or ".." becomes "download-" and the address's hash in hex. Null for null or on
// allocation failure.
char *vkMakeDownloadFileName(const char *address);
