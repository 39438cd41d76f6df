/*
 * Turns one progress-log line into a percentage and a display text. The number is scanned from the
 * front, while the text is found by a separate search for the first blank, so characters between
 * the digits and that blank are dropped.
 */
#include "app/engine/progress_line.h"

#include <cctype>
#include <climits>
#include <cstring>

bool vkParseProgressLine(const char *line, int *percent, char *text, std::size_t size)
{
    if (line == nullptr || text == nullptr || size == 0) {
        return false;
    }
    text[0] = '\0';
    const char *p = line;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        // Once value exceeds INT_MAX further digits are consumed but not added, so it cannot
        // overflow long long before the clamp below.
        if (value <= INT_MAX) {
            value = value * 10 + (*p - '0');
        }
    }
    value = negative ? -value : value;
    if (percent != nullptr) {
        *percent = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    }
    const char *blank = std::strchr(line, ' ');
    if (blank == nullptr) {
        return true;
    }
    std::size_t out = 0;
    for (const char *s = blank + 1; *s != '\0' && out + 1 < size; ++s) {
        if (*s == '\\' && s[1] == 'n') {
            // A line end takes two bytes and the terminator a third: with size 8 and out 6 the
            // text stops here.
            if (out + 2 >= size) {
                break;
            }
            text[out++] = '\r';
            text[out++] = '\n';
            ++s;
        } else if (*s == '\\' && s[1] == '\\') {
            text[out++] = '\\';
            ++s;
        } else {
            text[out++] = *s;
        }
    }
    text[out] = '\0';
    return true;
}
