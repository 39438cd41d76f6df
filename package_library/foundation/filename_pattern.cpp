// Case-insensitive shell-pattern matching of a uri_filename's path.
#include "package_library/foundation/uri_filename.h"

#include "package_library/foundation/filename_characters.h"

namespace zodu_filename {

namespace {

using characters::is_separator;

// Matches c against the class that opens at pattern[pos] ("["); next is set after its "]".
bool class_matches(const std::string& pattern, std::size_t pos, unsigned char c, std::size_t& next)
{
    // A "]" straight after "[" or "[!" closes the class at once, so "[]" matches no character and
    // "[!]" matches every one.
    std::size_t i = pos + 1;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    bool found = false;
    while (i < pattern.size() && pattern[i] != ']') {
        const auto first = static_cast<unsigned char>(pattern[i]);
        if (i + 1 < pattern.size() && pattern[i + 1] == '-') {
            // With "[a-c]" and i on "a", the range ends at i + 2 and the scan moves on by 3. A
            // reversed range such as "z-a" holds nothing.
            if (i + 2 < pattern.size() && pattern[i + 2] != ']') {
                const auto last = static_cast<unsigned char>(pattern[i + 2]);
                found = found || (c >= first && c <= last);
                i += 3;
                continue;
            }
            found = found || c == first; // a "-" right before "]" is ignored
            i += 2;
            continue;
        }
        found = found || c == first;
        ++i;
    }
    // Without a closing "]" the class takes the rest of the pattern, and next stays at its end.
    next = i < pattern.size() ? i + 1 : i;
    return found != negated;
}

// One pattern item (not "*") against one character of the path.
bool item_matches(const std::string& pattern, std::size_t pos, char c, std::size_t& next)
{
    const char p = pattern[pos];
    next = pos + 1;
    if (p == '?') {
        return true;
    }
    // A separator in the pattern stands for whichever separator the path uses. "?", classes and
    // "*" can match separators too.
    if (is_separator(p)) {
        return is_separator(c);
    }
    if (p == '[') {
        return class_matches(pattern, pos, static_cast<unsigned char>(c), next);
    }
    return p == c;
}

// Iterative matching with one resume point for the last "*": linear in practice, no recursion.
bool matches(const std::string& pattern, const std::string& text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star_pattern = std::string::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') {
                ++p;
            }
            if (p == pattern.size()) {
                return true;
            }
            // A newer "*" replaces the resume point of the older one, which needs no further
            // tries.
            star_pattern = p;
            star_text = t;
            continue;
        }
        std::size_t next = p;
        if (p < pattern.size() && item_matches(pattern, p, text[t], next)) {
            p = next;
            ++t;
            continue;
        }
        if (star_pattern == std::string::npos) {
            return false;
        }
        // The last "*" takes one more character and matching restarts behind it. "*ab" on "aab"
        // fails at the second "a", then star_text becomes 1 and "ab" fits.
        p = star_pattern;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

bool uri_filename::matches_pattern(const char* pattern) const
{
    // Both sides are lowered, so class ranges are compared in lower case as well. A null pointer
    // must not reach the std::string constructor.
    return matches(characters::to_lower(std::string(pattern == nullptr ? "" : pattern)), characters::to_lower(f_path));
}

} // namespace zodu_filename
