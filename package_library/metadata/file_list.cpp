// Parsing of file-list values: the format line, the word splitting and the line formats.
#include "package_library/metadata/file_list.h"

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_control {

namespace {

using text_spaces::is_space;

bool is_line_end(char c)
{
    return c == '\r' || c == '\n';
}

struct format_keyword {
    const char* keyword;
    std::int32_t format;
};

// "md5sum" and "sources" share one code, so an entry's format does not tell which keyword was
// written. The metadata and any formats have no keyword: they come from the word count and the
// field name.
const format_keyword format_keywords[] = {
    {"list", file_format_list},     {"modelist", file_format_modelist}, {"conffiles", file_format_conffiles},
    {"md5sum", file_format_md5sum}, {"sources", file_format_md5sum},    {"sha1", file_format_sha1},
    {"sha256", file_format_sha256}, {"longlist", file_format_longlist},
};

std::int32_t format_of_keyword(const std::string& line)
{
    const nocase_string keyword(line);
    for (const format_keyword& row : format_keywords) {
        if (keyword == row.keyword) {
            return row.format;
        }
    }
    throw zodu_control_exception_invalid("unknown format \"" + line + "\"");
}

// Asked only when the value's first line is empty. A name that matches none of the four leaves the
// format open, and the word count of each line then decides.
std::int32_t format_of_field_name(const std::string& name)
{
    const nocase_string field(name);
    if (field == "Checksums-Sha1") {
        return file_format_sha1;
    }
    if (field == "Checksums-Sha256") {
        return file_format_sha256;
    }
    if (field == "Conffiles") {
        return file_format_conffiles;
    }
    if (field == "Files") {
        return file_format_md5sum;
    }
    return file_format_any;
}

// Cuts lines of a value into words, counting the lines it splits.
class word_splitter {
public:
    word_splitter(const std::string& text, std::size_t pos) : f_text(text), f_pos(pos) {}

    // The words of the next line that holds any; false when only white space remains.
    bool next_line(std::vector<std::string>& words);

private:
    bool at_line_end() const { return f_pos >= f_text.size() || is_line_end(f_text[f_pos]); }
    void skip_blanks_in_line();
    std::string quoted_word();

    // Refers to the caller's string without a copy, so that string must outlive the splitter and
    // stay unchanged.
    const std::string& f_text;
    std::size_t f_pos;
    std::int32_t f_line = 0;
};

void word_splitter::skip_blanks_in_line()
{
    // The line end is tested first, so the skip cannot run on into the next line and join its
    // words to this one.
    while (!at_line_end() && is_space(f_text[f_pos])) {
        ++f_pos;
    }
}

// Called with f_pos on the opening quote. Blanks between the quotes belong to the word, and an
// empty pair of quotes gives an empty word that still counts as one.
std::string word_splitter::quoted_word()
{
    const std::size_t start = ++f_pos;
    while (!at_line_end() && f_text[f_pos] != '"') {
        ++f_pos;
    }
    if (at_line_end()) {
        throw zodu_control_exception_invalid("word starting with a quote (\") must end with a quote, end quote is "
                                             "missing on line #" +
                                             std::to_string(f_line));
    }
    // The length uses f_pos before the increment, which then steps over the closing quote: for
    // "ab" at position 0, start is 1, the quote is found at 3, the length is 2 and f_pos ends at
    // 4.
    return f_text.substr(start, f_pos++ - start);
}

bool word_splitter::next_line(std::vector<std::string>& words)
{
    words.clear();
    while (f_pos < f_text.size() && is_space(f_text[f_pos])) {
        ++f_pos;
    }
    if (f_pos >= f_text.size()) {
        return false;
    }
    ++f_line;
    std::string word;
    while (!at_line_end()) {
        const char c = f_text[f_pos];
        if (is_space(c)) {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            skip_blanks_in_line();
        } else if (c == '"') {
            // A quote may only open a word; one that follows other characters, as in a"b, is
            // refused.
            if (!word.empty()) {
                throw zodu_control_exception_invalid("word cannot include a quote (\") character on line #" +
                                                     std::to_string(f_line));
            }
            words.push_back(quoted_word());
            skip_blanks_in_line();
        } else {
            word += c;
            ++f_pos;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    while (f_pos < f_text.size() && is_line_end(f_text[f_pos])) {
        ++f_pos;
    }
    return true;
}

void require_word_count(const std::vector<std::string>& words, std::size_t count, const char* message)
{
    if (words.size() != count) {
        throw zodu_control_exception_invalid(message);
    }
}

const char* const checksum_size_name_message =
    "invalid entry for a sources / md5sum formatted list of files, we expect exactly three words";

// The format that a line of n words takes when the list has no format of its own.
std::int32_t format_of_word_count(std::size_t count)
{
    // Three words are read as md5sum; sha1 and sha256 need a keyword or a field name. Five words
    // are refused, while six make a metadata line.
    switch (count) {
    case 1:
        return file_format_list;
    case 2:
        return file_format_conffiles;
    case 3:
        return file_format_md5sum;
    case 4:
        return file_format_longlist;
    case 6:
        return file_format_metadata;
    default:
        throw zodu_control_exception_invalid("invalid entry for a Files field, we expect one to four words");
    }
}

// Checks the word count of format and passes the words to the setters in the order of the format.
file_entry entry_of_words(std::int32_t format, const std::vector<std::string>& words)
{
    file_entry entry;
    entry.set_format(format);
    switch (format) {
    // No count check is needed: parse_list() handles a declared list itself, so this case comes
    // only from a one-word line.
    case file_format_list:
        entry.set_filename(words[0]);
        break;

    case file_format_modelist:
        require_word_count(words, 2,
                           "invalid entry for a modelist formatted list of files, we expect exactly two words");
        entry.set_mode(words[0]);
        entry.set_filename(words[1]);
        break;

    case file_format_conffiles:
        require_word_count(words, 2,
                           "invalid entry for a conffiles formatted list of files, we expect exactly two words");
        entry.set_filename(words[0]);
        entry.set_checksum(words[1]);
        break;

    case file_format_longlist:
        require_word_count(words, 4, "invalid entry for a long list of files, we expect exactly four words");
        entry.set_mode(words[0]);
        entry.set_size(words[1]);
        entry.set_checksum(words[2]);
        entry.set_filename(words[3]);
        break;

    // Reached only through format_of_word_count() with six words, so words[5] exists.
    case file_format_metadata:
        entry.set_mode(words[0]);
        entry.set_user(words[1]);
        entry.set_group(words[2]);
        // The comma tells a device from a size: "8,1" goes to set_device(), "120" to set_size().
        if (words[3].find(',') != std::string::npos) {
            entry.set_device(words[3]);
        } else {
            entry.set_size(words[3]);
        }
        entry.set_mtime(words[4]);
        entry.set_filename(words[5]);
        break;

    default: // md5sum, sha1 and sha256
        require_word_count(words, 3, checksum_size_name_message);
        entry.set_checksum(words[0]);
        entry.set_size(words[1]);
        entry.set_filename(words[2]);
        break;
    }
    return entry;
}

// The text of a "list" line: the line whole, or what lies between its enclosing double quotes.
std::string list_line_name(const std::string& line)
{
    // The size test leaves a bare pair of quotes as it is instead of turning it into an empty
    // name.
    if (line.size() > 2 && line.front() == '"' && line.back() == '"') {
        return line.substr(1, line.size() - 2);
    }
    return line;
}

} // namespace

file_entry_list::file_entry_list(const std::string& name) : f_name(name) {}

void file_entry_list::parse_list(const std::string& value)
{
    std::size_t pos = 0;
    while (pos < value.size() && !is_line_end(value[pos])) {
        ++pos;
    }
    const std::string first_line = value.substr(0, pos);
    // Text on the first line must be a keyword, or format_of_keyword() throws; the field's name
    // counts only when that line is empty. A value without a line break therefore never yields an
    // entry.
    const std::int32_t format = first_line.empty() ? format_of_field_name(f_name) : format_of_keyword(first_line);
    while (pos < value.size() && is_line_end(value[pos])) {
        ++pos;
    }
    // A declared list bypasses the word splitter, so blanks in a name need no quotes: the line my
    // file.txt is one name here, where the splitter would cut two words.
    if (format == file_format_list) {
        while (pos < value.size()) {
            const std::size_t start = pos;
            while (pos < value.size() && !is_line_end(value[pos])) {
                ++pos;
            }
            if (pos > start) {
                file_entry entry;
                entry.set_format(file_format_list);
                entry.set_filename(list_line_name(value.substr(start, pos - start)));
                f_entries.push_back(entry);
            }
            while (pos < value.size() && is_line_end(value[pos])) {
                ++pos;
            }
        }
        return;
    }
    word_splitter splitter(value, pos);
    std::vector<std::string> words;
    while (splitter.next_line(words)) {
        // Chosen anew for each line, so one value can mix formats: a one-word line becomes a list
        // entry and a three-word line after it an md5sum entry.
        const std::int32_t line_format = format == file_format_any ? format_of_word_count(words.size()) : format;
        f_entries.push_back(entry_of_words(line_format, words));
    }
}

} // namespace zodu_control
