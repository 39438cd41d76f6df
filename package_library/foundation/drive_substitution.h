// The drive substitutions of ZODU_SUBST: a process-wide table from drive letter to substitute path.
#pragma once

#include <map>
#include <string>

namespace zodu_filename {

// One drive's substitution; the default entry (letter 0, path "/", no directory) means none.
struct drive_subst_t {
    char drive = 0;
    std::string substitute_path = "/";
    std::string current_directory;
};

using drive_subst_table = std::map<char, drive_subst_t>;

// Parses a ZODU_SUBST value ("f=\\srv\share|dir:g=..."), storing each completed entry in table as it goes;
// throws std::runtime_error with the ZODU_SUBST message of the first fault.
void parse_drive_substitutions(const std::string& value, drive_subst_table& table);

// The entry of a drive letter, or the default entry. The first call of the process fills the table
// from ZODU_SUBST (thread-safe); a parse that throws is tried again on the next call.
drive_subst_t get_drive_subst(char drive);

} // namespace zodu_filename
