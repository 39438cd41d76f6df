// Debian version texts ([epoch:]upstream[-revision]): validation, splitting and ordering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace debian_version {

// One part of an upstream or revision: a text part (number -1, the text in lower case) or a number
// part (number 0 or more: its value, INT32_MAX when larger; text: its digits without leading zeros).
struct version_part {
    std::string f_text;
    std::int32_t f_number = -1;
};

// A split version: the upstream parts, then the revision parts, in one vector (one allocation);
// each list alternates text, number, text, ... starting with a text part.
struct parsed_version {
    std::int32_t f_epoch = 0;
    std::vector<version_part> f_parts;
    std::size_t f_revision_start = 0;

    std::span<const version_part> upstream() const { return {f_parts.data(), f_revision_start}; }
    std::span<const version_part> revision() const
    {
        return {f_parts.data() + f_revision_start, f_parts.size() - f_revision_start};
    }
};

// Parses text; on failure error holds the message (empty on success). Digit runs of any length are
// accepted; only the epoch must fit in 32 bits. Never throws except bad_alloc.
parsed_version parse_version_string(const std::string& text, std::string& error);

// -1, 0 or 1: the order of two parsed versions, a total order.
int compare_versions(const parsed_version& left, const parsed_version& right);

// -1, 0 or 1: the order of two part lists. Parts that count as nothing (0, "" and ".") change nothing
// at the end of a list or before a part beginning with "~".
int compare_version_parts(std::span<const version_part> left, std::span<const version_part> right);

// A new version owned by the caller (free with version_handle_free), or null with the message
// copied into error (when error is given and size is not 0). Never throws.
parsed_version* version_handle_from_text(const char* text, char* error, std::size_t size);

// -1, 0 or 1; a null argument sets errno to EINVAL and gives -1.
int version_handle_compare(const parsed_version* left, const parsed_version* right);

// Releases a version made by version_handle_from_text; null is allowed.
void version_handle_free(parsed_version* version);

// 1 when text is a valid version, 0 otherwise with the message copied as above. Never throws.
int validate_version_text(const char* text, char* error, std::size_t size);

} // namespace debian_version
