/*
 * Turns the ZODU_SUBST text into a table from drive letter to substitute path and current
 * directory, and looks drives up in it. The text is a run of entries parted by colons; the parsing
 * functions pass one position along by reference, each leaving it on the character that stopped
 * it. The lookup fills a table shared by the whole process, under a mutex, and a malformed entry
 * throws std::runtime_error.
 */
#include "package_library/foundation/drive_substitution.h"

#include <mutex>
#include <stdexcept>

#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/name_rules.h"

namespace zodu_filename {

namespace {

const char* const kBadDriveLetter =
    "a drive letter in your ZODU_SUBST is not valid (it must be a letter between A and Z)";
const char* const kMissingEqual = "drive letters in your ZODU_SUBST must be followed by an equal sign";
const char* const kBadSubstitute = "ZODU_SUBST substitute path includes an invalid character (* ? \" < >)";
const char* const kBadDirectory = "ZODU_SUBST current directory path includes an invalid character (* ? \" < >)";
const char* const kStrayPipe = "invalid pipe (|) character in your ZODU_SUBST; do you have a missing colon (:)?";

using characters::is_separator;

bool ends_field(char c)
{
    return c == ':' || c == '|';
}

bool is_forbidden(char c)
{
    return c == '"' || c == '*' || c == '<' || c == '>' || c == '?';
}

// Reads up to ":", "|" or the end; separators become one "/", none right after another or at the start
// of an empty text.
std::string read_path_field(const std::string& value, std::size_t& pos, std::string path, const char* bad_message)
{
    for (; pos < value.size() && !ends_field(value[pos]); ++pos) {
        const char c = value[pos];
        if (is_forbidden(c)) {
            throw std::runtime_error(bad_message);
        }
        if (is_separator(c)) {
            if (!path.empty() && path.back() != '/') {
                path += '/';
            }
        } else {
            path += c;
        }
    }
    return path;
}

// Needs pos inside value; leaves it at the end or on a ":". For example "c=/srv//data/|work" gives
// drive C, substitute path "/srv/data" and current directory "/work/".
drive_subst_t read_entry(const std::string& value, std::size_t& pos)
{
    drive_subst_t entry;
    const char letter = value[pos];
    if (letter >= 'a' && letter <= 'z') {
        entry.drive = static_cast<char>(letter - 'a' + 'A');
    } else if (letter >= 'A' && letter <= 'Z') {
        entry.drive = letter;
    } else {
        throw std::runtime_error(kBadDriveLetter);
    }
    if (++pos >= value.size() || value[pos] != '=') {
        throw std::runtime_error(kMissingEqual);
    }
    ++pos;
    // Starting from "/" makes the path absolute with or without a leading separator in the text;
    // an empty field gives "/".
    entry.substitute_path = read_path_field(value, pos, "/", kBadSubstitute);
    if (pos < value.size() && value[pos] == '|') {
        ++pos;
        entry.current_directory = read_path_field(value, pos, "", kBadDirectory);
        // Without this check the second pipe would be read as the next entry's drive letter and
        // reported as such.
        if (pos < value.size() && value[pos] == '|') {
            throw std::runtime_error(kStrayPipe);
        }
    }
    if (entry.substitute_path.size() > 1 && entry.substitute_path.back() == '/') {
        entry.substitute_path.pop_back();
    }
    std::string& directory = entry.current_directory;
    // The slash is appended first so that front() below has a character to look at; an empty
    // directory ends up as "/".
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    if (directory.front() != '/') {
        directory.insert(0, 1, '/');
    }
    return entry;
}

std::mutex g_table_mutex;
bool g_table_filled = false;
drive_subst_table g_table;

} // namespace

void parse_drive_substitutions(const std::string& value, drive_subst_table& table)
{
    std::size_t pos = 0;
    while (pos < value.size()) {
        const drive_subst_t entry = read_entry(value, pos);
        // A drive given twice keeps its last entry.
        table[entry.drive] = entry;
        // Several colons in a row, or at the end, add no entry.
        while (pos < value.size() && value[pos] == ':') {
            ++pos;
        }
    }
}

// A mutex and a flag rather than std::call_once: a parse that throws must be tried again later.
drive_subst_t get_drive_subst(char drive)
{
    const std::lock_guard<std::mutex> lock(g_table_mutex);
    if (!g_table_filled) {
        parse_drive_substitutions(zodu_util::first_set_environment_variable("ZODU_SUBST", ""), g_table);
        // Once this is set, later changes to the environment variable have no effect.
        g_table_filled = true;
    }
    const auto found = g_table.find(drive);
    // Keys are upper-case letters; a drive without an entry gives a default drive_subst_t. The
    // result is copied while the lock is held.
    return found == g_table.end() ? drive_subst_t() : found->second;
}

} // namespace zodu_filename
