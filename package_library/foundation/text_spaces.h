// White space of the C locale in byte strings, without locale look-ups, and comma-separated lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text_spaces {

// True for blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text without the white space at either end, as a view of it.
inline std::string_view trimmed_view(std::string_view text)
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

// The text without the white space at either end.
inline std::string trimmed(const std::string& text)
{
    return std::string(trimmed_view(text));
}

// Calls visit with each item of a comma-separated list, trimmed, as a view of value; empty items are left out.
template <typename Visit> void for_each_comma_separated_item(std::string_view value, Visit visit)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = start;
        while (comma < value.size() && value[comma] != ',') {
            ++comma;
        }
        const std::string_view item = trimmed_view(value.substr(start, comma - start));
        if (!item.empty()) {
            visit(item);
        }
        if (comma >= value.size()) {
            return;
        }
        start = comma + 1;
    }
}

// The items of a comma-separated list, each trimmed; empty items are left out.
inline std::vector<std::string> comma_separated_items(const std::string& value)
{
    std::vector<std::string> items;
    for_each_comma_separated_item(value, [&items](std::string_view item) { items.emplace_back(item); });
    return items;
}

} // namespace text_spaces
