// The machine's Debian package list as a local repository of the package library, for benchmarks.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

// Turns the Packages file into folder/index.tar.gz natively: a member per stanza named after its
// Filename with ".ctrl" for ".deb"; stanzas whose Package is no valid package name of the library
// (such as "g++") are left out, as a repository of this library could not hold them. Prints the counts.
// With parseable_relations, the relation fields keep only the alternatives whose names are valid
// package names, without their ":any"-style qualifiers (the library's parser refuses the others).
bool make_debian_repository(const std::string& packages, const std::string& folder, bool parseable_relations = false);

// Makes folder/index.tar.gz (as above) of count made-up packages "<prefix>-00000" on, each with a
// readable name, a version, a section and a description of one to three sentences.
bool make_generated_repository(const std::string& folder, int count, const std::string& prefix);

// Decompresses the machine's largest package list into dir and makes dir/repo a repository of it (as
// above); null when done, else why not (for SkipWithError).
const char* make_debian_repository_folder(const temp_dir& dir, bool parseable_relations = false);

} // namespace test_support
