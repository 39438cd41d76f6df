// The line source a field file reads: text lines taken by offset, and the name of the text.
#pragma once

#include <cstdint>
#include <string>

namespace zodu_field {

// A text read line by line; a line ends at "\n", "\r" or "\r\n".
class field_file_input {
public:
    virtual ~field_file_input();

    // Empties line, appends the line that starts at offset and moves offset past its end;
    // false (nothing taken) when offset is at the end of the text.
    virtual bool read_text_line(std::int64_t& offset, std::string& line) const = 0;

    // The text the input's name was made from ("%1" of the field messages).
    virtual std::string input_name() const = 0;
};

// An input over text held in memory, with a name given by the caller.
class text_field_input : public field_file_input {
public:
    text_field_input(const std::string& name, const std::string& text);

    bool read_text_line(std::int64_t& offset, std::string& line) const override;
    std::string input_name() const override { return f_name; }

private:
    std::string f_name;
    std::string f_text;
};

// The line of text that starts at offset, ended by "\n", "\r" or "\r\n"; offset moves past its end.
// False when offset is at or past the end of text.
bool read_text_line_of(const std::string& text, std::int64_t& offset, std::string& line);

} // namespace zodu_field
