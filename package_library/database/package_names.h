// Names that a package turns into file names under the database: its key and its member names.
#pragma once

#include <string>

#include "package_library/foundation/uri_filename.h"

namespace didize {

// The key of a package name: the decoded base name less its extension (and a compression extension
// before it). Throws didize_exception_invalid when the key is not one plain file-name segment.
std::string package_key(const zodu_filename::uri_filename& name);

// True for one plain file-name segment: not empty, "." or "..", no "\ / : * ? \" < > |" or control
// characters, no leading blank, no trailing blank or dot, and no device name.
bool is_plain_segment(const std::string& name);

// Throws didize_exception_invalid naming what the name is (such as "the .deb member") unless it is
// a plain segment other than the loader's own "zodu-status" and "index.didize" (ignoring case).
void check_member_name(const std::string& name, const char* what);

// The base package of a delta package's name: "<base>-<base version>.<version>-vxdelta" as the package
// collection names deltas, "<base>-<version>-vxdelta" or "<base>-vxdelta", told apart by the delta's own
// "Version" and "X-Delta-BaseVersion" (which may hold '-'; their epochs are left out): "tool-1.0.2.0-vxdelta"
// of version 2.0 from 1.0 is a delta of tool, "app-tools-vxdelta" of version 1.0 one of app-tools,
// "app-1.0-2-vxdelta" of version 1.0-2 one of app. Without a version the name is cut at its last '-'
// before "-vxdelta", when it has one. Empty for a name that does not end in "-vxdelta".
std::string delta_base_name(const std::string& name, const std::string& version,
                            const std::string& base_version = std::string());

} // namespace didize
