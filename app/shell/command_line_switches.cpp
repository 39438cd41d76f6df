// Whole-word matching of the program's switches.
#include "app/shell/command_line_switches.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Line ends count as separators too, so a trailing CR LF adds no word.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text must not be null, which the callers check first. Quotes are dropped wherever they stand
// and blanks between them are kept: -a "b c"d gives the words -a and b cd. An unclosed quote runs
// to the end of the text.
std::vector<std::string> words_of(const char *text)
{
    std::vector<std::string> words;
    const char *p = text;
    while (*p != '\0') {
        while (is_blank(*p)) {
            ++p;
        }
        // Trailing blanks would otherwise add an empty word at the end.
        if (*p == '\0') {
            break;
        }
        std::string word;
        bool quoted = false;
        for (; *p != '\0' && (quoted || !is_blank(*p)); ++p) {
            if (*p == '"') {
                quoted = !quoted;
            } else {
                word += *p;
            }
        }
        // An empty pair of quotes still adds an empty word, so it makes vkIsCommandLineRun true.
        words.push_back(word);
    }
    return words;
}

} // namespace

bool vkHasSwitch(const char *arguments, const char *name)
{
    if (arguments == nullptr || name == nullptr) {
        return false;
    }
    for (const std::string &word : words_of(arguments)) {
        // The comparison is exact, including case.
        if (word == name) {
            return true;
        }
    }
    return false;
}

bool vkSwitchArgument(const char *arguments, const char *name, char *value, std::size_t size)
{
    if (value != nullptr && size > 0) {
        value[0] = '\0';
    }
    if (arguments == nullptr || name == nullptr) {
        return false;
    }
    const std::vector<std::string> words = words_of(arguments);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != name) {
            continue;
        }
        if (i + 1 < words.size() && value != nullptr && size > 0) {
            // One byte is kept for the NUL: with size 4, abcdef is cut to abc.
            const std::size_t length = words[i + 1].size() < size - 1 ? words[i + 1].size() : size - 1;
            std::memcpy(value, words[i + 1].data(), length);
            value[length] = '\0';
        }
        return true;
    }
    return false;
}

bool vkIsCommandLineRun(const char *arguments)
{
    return arguments != nullptr && !words_of(arguments).empty() && !vkHasSwitch(arguments, "-interactive");
}
