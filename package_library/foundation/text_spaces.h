// White space of the C locale in byte strings, without locale look-ups, and comma-separated lists.
#pragma once

#include <string>
#include <vector>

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

// The items of a comma-separated list, each trimmed; empty items are left out.
inline std::vector<std::string> comma_separated_items(const std::string& value)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string item = trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) {
            items.push_back(item);
        }
        if (comma == std::string::npos) {
            return items;
        }
        start = comma + 1;
    }
}

} // namespace text_spaces
