/*
 * Turns a command line into an ordered list of steps. split_words cuts the text first;
 * vkSplitCommandLine then picks a case by how each word starts, while a splitter holds the open
 * command and the open quoted parameter between words. A command enters the list only when the
 * next one begins or the words run out, as later words may still add parameters.
 */
#include "app/ui/command_line_steps.h"

#include <cstring>

namespace
{

const char kSeparators[] = " \t\r\n";

std::vector<std::string> split_words(const char *text)
{
    std::vector<std::string> words;
    const char *p = text;
    while (*p != '\0') {
        // Trailing separators give length 0 below, so no stored word is empty and word[0] can be
        // read freely.
        p += std::strspn(p, kSeparators);
        const std::size_t length = std::strcspn(p, kSeparators);
        if (length > 0) {
            words.emplace_back(p, length);
        }
        p += length;
    }
    return words;
}

// The line's state while its words are read.
struct splitter {
    std::vector<VxCommandLineStep> steps;
    bool commandOpen = false;
    VxCommandLineStep command;
    bool quoteOpen = false;
    std::string quoted;

    void end_command()
    {
        if (commandOpen) {
            steps.push_back(command);
        }
        // This reset also drops parameters collected before the first command, while commandOpen
        // is still false.
        command = VxCommandLineStep();
    }

    // Adds word to the open quoted parameter; the word holding a quote closes it.
    void add_quoted(const std::string &word)
    {
        quoted += word;
        if (word.find('"') == std::string::npos) {
            quoted += ' ';
            return;
        }
        // The last character is cut here: the words "a and b" have grown to a b" and become a b.
        quoted.pop_back();
        command.parameters.push_back(quoted);
        quoted.clear();
        quoteOpen = false;
    }
};

} // namespace

std::vector<VxCommandLineStep> vkSplitCommandLine(const char *text)
{
    if (text == nullptr) {
        return {};
    }
    const std::vector<std::string> words = split_words(text);
    splitter s;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (word[0] == '-') {
            s.end_command();
            s.commandOpen = true;
            s.command.text = word;
        } else if (word == "uninstall") {
            VxCommandLineStep uninstall;
            uninstall.uninstall = true;
            if (i + 1 < words.size()) {
                // Stepping i uses up the name, so even one that starts with '-' opens no command.
                uninstall.text = words[++i];
            } else {
                uninstall.missingName = true;
            }
            s.steps.push_back(uninstall);
        } else if (word[0] == '"') {
            s.quoteOpen = true;
            s.quoted.clear();
            s.add_quoted(word.substr(1));
        } else if (s.quoteOpen) {
            s.add_quoted(word);
        } else {
            s.command.parameters.push_back(word);
        }
    }
    s.end_command();
    return s.steps;
}
