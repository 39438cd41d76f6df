// Public-suffix lookup of host names and a strict syntax check of URIs that ends with it.
#pragma once

#include <cstddef>

namespace tld_check {

// Result codes of domain_suffix_lookup and uri_check.
constexpr int domain_found_usable = 0;   // a suffix was found and its status is 0
constexpr int domain_found_unusable = 1; // a suffix was found but its status is not 0
constexpr int domain_empty = 2;          // the text is null or empty
constexpr int domain_no_dot = 3;         // the host has no dot
constexpr int domain_invalid = 4;        // the text is invalid
constexpr int domain_unknown_top = 5;    // no top-level row matches

// uri_check flags.
constexpr int uri_check_ascii_only = 1;    // refuse bytes 80 to FF, raw or escaped
constexpr int uri_check_no_path_space = 2; // refuse spaces, "+" and %20 in path, query and anchor

// What a lookup found; always holds defined values.
struct domain_info {
    int category = 8;              // the row's category, 8 when nothing was found
    int status = 6;                // the row's status, 6 when nothing was found
    const char* country = nullptr; // the row's country name or null
    const char* suffix = nullptr;  // the dot in the text under test that starts the public suffix, or null
    int offset = -1;               // position of that dot from the start of the text, -1 when none
};

// Index of the row in [first, end) whose label equals the length bytes at label, or -1; bytes from
// 0x80 of the given label match their "%" escapes in the table.
int domain_table_search(int first, int end, const char* label, std::size_t length);

// Finds the public suffix of host (C text); one of the result codes above. Never throws.
int domain_suffix_lookup(const char* host, domain_info& info);

// Checks the syntax of uri (C text) against a comma-separated scheme list ("*" any scheme) and flags,
// then looks up its host; one of the result codes above, suffix and offset pointing into uri.
int uri_check(const char* uri, domain_info& info, const char* schemes, int flags);

} // namespace tld_check
