/*
 * Splits text held in memory into lines without remembering a position: the caller starts at
 * offset 0 and passes the moved offset back until false.
 */
#include "package_library/metadata/field_file_input.h"

namespace zodu_field {

field_file_input::~field_file_input() = default;

text_field_input::text_field_input(const std::string& name, const std::string& text) : f_name(name), f_text(text)
{
}

bool text_field_input::read_text_line(std::int64_t& offset, std::string& line) const
{
    return read_text_line_of(f_text, offset, line);
}

bool read_text_line_of(const std::string& text, std::int64_t& offset, std::string& line)
{
    line.clear();
    // After "a\n" the offset is 2, the size, so a final line end yields no extra empty line.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= text.size()) {
        return false;
    }
    std::size_t pos = static_cast<std::size_t>(offset);
    const std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
        line.append(text, pos, std::string::npos);
        offset = static_cast<std::int64_t>(text.size());
        return true;
    }
    line.append(text, pos, end - pos);
    pos = end + 1;
    // In "a\r\nb" the offset moves from 0 to 3; stopping at 2 would yield an empty line before
    // "b".
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') {
        ++pos;
    }
    offset = static_cast<std::int64_t>(pos);
    return true;
}

} // namespace zodu_field
