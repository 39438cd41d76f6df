// Names as MS-Windows compares them: one key for every spelling the file system takes as the same file.
#pragma once

#include <string>

namespace zodu_filename {

// The name (UTF-8) in the form two names are compared by: each UTF-16 unit upper-cased by the system's
// own file-name rules (those of CompareStringOrdinal with case ignored: all of Unicode's simple case
// pairs, "Ä" and "ä", "Δ" and "δ", not only A to Z), then ASCII letters lower-cased, so a name of ASCII
// only keeps the lower-cased form it had before. Two names give one key exactly when the system takes
// them as one. Bytes that are not UTF-8 are dropped, as every conversion to the system's names drops
// them. Safe on any thread.
std::string windows_name_key(const std::string& name);

} // namespace zodu_filename
