// The switches of the program's argument text, matched as whole words: "-install foo-helper" holds the
// word "foo-helper", never the switch "-help".
#pragma once

#include <cstddef>

// Whether the argument text holds the switch as a whole word (words are separated by blanks and tabs;
// double quotes group blanks into a word and are not part of it). False for null.
bool vkHasSwitch(const char *arguments, const char *name);
// The word after the switch's first whole-word occurrence into value (size bytes, cut to it): false when
// the switch is absent; value is empty when no word follows it.
bool vkSwitchArgument(const char *arguments, const char *name, char *value, std::size_t size);
// Whether the argument text asks for command-line mode: it holds a word and no word "-interactive".
bool vkIsCommandLineRun(const char *arguments);
