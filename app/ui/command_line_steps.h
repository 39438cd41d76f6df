// The words of a command line turned into the steps the package list runs, in the order they run:
// commands ("-install") with the parameters collected for them, and "uninstall NAME" requests, which run
// at the point where they stand.
#pragma once

#include <string>
#include <vector>

struct VxCommandLineStep {
    // False: a command (text is the word, '-' included) with its parameters. True: an uninstall request
    // (text is the package name; empty with missingName set when the line ended after "uninstall").
    bool uninstall = false;
    bool missingName = false;
    std::string text;
    std::vector<std::string> parameters;
};

// The steps of text, split at blanks, tabs, carriage returns and line feeds: a word beginning with '-'
// ends the command before it and opens a new one; "uninstall" takes the next word as its name; a word
// beginning with '"' opens a quoted parameter that takes the following words, joined by single blanks,
// up to the word holding the closing quote, which is dropped with the text's last character; other words
// are parameters of the open command (dropped before the first command). A quoted parameter still open
// at the end is dropped. Null or blank text has no steps.
std::vector<VxCommandLineStep> vkSplitCommandLine(const char *text);
