// Native anchors of the version benchmark, timed over the same list: the same parser built for Linux,
// and a minimal splitter that does the least any parser must (check every character, find the epoch
// and the revision, keep one copy of the text), the work of a C library that stores a version as its
// epoch and two strings.
// Usage: version_anchor VERSIONS_FILE; prints "parse validate compare minimal" in ns per version.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "package_library/foundation/debian_version.h"

namespace {

// The best of 50 rounds: as many as the benchmark under Wine runs passes, about, so that a busy
// machine finds both sides alike.
template <class Work> double nanoseconds_per_item(std::size_t items, Work work)
{
    double best = 1e30;
    for (int round = 0; round < 50; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / static_cast<double>(items));
    }
    return best;
}

struct split_version {
    long epoch = 0;
    char* upstream = nullptr;
    char* revision = nullptr;
};

bool allowed(const char* text, const char* extra)
{
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') &&
            std::strchr(extra, c) == nullptr) {
            return false;
        }
    }
    return true;
}

// Fills version from text; false when text is not a version.
bool minimal_split(const char* text, split_version& version)
{
    const char* colon = std::strchr(text, ':');
    if (colon != nullptr) {
        char* end = nullptr;
        version.epoch = std::strtol(text, &end, 10);
        if (end != colon) {
            return false;
        }
        text = colon + 1;
    }
    char* copy = strdup(text);
    char* dash = std::strrchr(copy, '-');
    if (dash != nullptr) {
        *dash = '\0';
    }
    version.upstream = copy;
    version.revision = dash != nullptr ? dash + 1 : copy + std::strlen(copy);
    return copy[0] >= '0' && copy[0] <= '9' && allowed(copy, ".-+~:") && allowed(version.revision, ".+~");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    std::ifstream input(argv[1]);
    std::vector<std::string> texts;
    for (std::string line; std::getline(input, line);) {
        texts.push_back(line);
    }
    if (texts.size() < 2) {
        return 3;
    }
    std::vector<debian_version::parsed_version> parsed(texts.size());
    std::string error;
    const double parse = nanoseconds_per_item(texts.size(), [&] {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            parsed[i] = debian_version::parse_version_string(texts[i], error);
        }
    });
    int valid = 0;
    const double validate = nanoseconds_per_item(texts.size(), [&] {
        for (const std::string& text : texts) {
            valid += debian_version::validate_version_text(text.c_str(), nullptr, 0);
        }
    });
    int sum = 0;
    const double compare = nanoseconds_per_item(texts.size() - 1, [&] {
        for (std::size_t i = 1; i < parsed.size(); ++i) {
            sum += debian_version::compare_versions(parsed[i - 1], parsed[i]);
        }
    });
    const double minimal = nanoseconds_per_item(texts.size(), [&] {
        for (const std::string& text : texts) {
            split_version version;
            valid += minimal_split(text.c_str(), version);
            std::free(version.upstream);
        }
    });
    std::printf("%.1f %.1f %.1f %.1f %d %d\n", parse, validate, compare, minimal, valid, sum);
    return 0;
}
