// White space of the C locale in byte strings, without locale look-ups.
#pragma once

#include <string>

namespace text_spaces {

// True for blank, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The text without the white space at either end.
inline std::string trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

} // namespace text_spaces
