// Debian version texts ([epoch:]upstream[-revision]): validation, splitting and ordering.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace debian_version {

// A few items kept inside the object, more on the heap: most versions are parsed without allocating.
// The size is set once (prepare), then filled with push_back. T must be trivially copyable; copies
// take only the items in use.
template <class T, std::size_t N> class small_buffer {
public:
    small_buffer() = default;
    small_buffer(const small_buffer& other) { *this = other; }
    small_buffer& operator=(const small_buffer& other)
    {
        if (this != &other) {
            f_spill = other.f_spill;
            f_size = other.f_size;
            if (f_spill.empty()) {
                std::copy(other.f_fixed, other.f_fixed + f_size, f_fixed);
            }
        }
        return *this;
    }

    // Empties the buffer and makes room for count items.
    void prepare(std::size_t count)
    {
        f_size = 0;
        f_spill.clear();
        if (count > N) {
            f_spill.resize(count);
        }
    }
    void push_back(const T& item) { data()[f_size++] = item; }
    T* data() { return f_spill.empty() ? f_fixed : f_spill.data(); }
    const T* data() const { return f_spill.empty() ? f_fixed : f_spill.data(); }
    std::size_t size() const { return f_size; }

private:
    T f_fixed[N]; // only the first f_size items are set
    std::vector<T> f_spill;
    std::size_t f_size = 0;
};

// One part of an upstream or revision: a text part (number -1; its text in lower case) or a number
// part (number 0 or more: its value, INT32_MAX when larger; its text: its digits without leading
// zeros). The text is stored in its parsed_version (parsed_version::text_of).
struct version_part {
    std::uint32_t f_offset;
    std::uint32_t f_length;
    std::int32_t f_number;
};

// A split version: the upstream parts, then the revision parts; each list alternates text, number,
// text, ... starting with a text part.
struct parsed_version {
    std::int32_t f_epoch = 0;
    small_buffer<char, 48> f_texts;
    small_buffer<version_part, 24> f_parts;
    std::size_t f_revision_start = 0;

    std::span<const version_part> upstream() const { return {f_parts.data(), f_revision_start}; }
    std::span<const version_part> revision() const
    {
        return {f_parts.data() + f_revision_start, f_parts.size() - f_revision_start};
    }
    // The text of one of this version's parts.
    std::string_view text_of(const version_part& part) const { return {f_texts.data() + part.f_offset, part.f_length}; }
};

// Parses text; on failure error holds the message (empty on success). Digit runs of any length are
// accepted; only the epoch must fit in 32 bits. Never throws except bad_alloc.
parsed_version parse_version_string(const std::string& text, std::string& error);

// -1, 0 or 1: the order of two parsed versions, a total order.
int compare_versions(const parsed_version& left, const parsed_version& right);

// -1, 0 or 1: the order of two part lists, each of the version given before it. Parts that count as
// nothing (0, "" and ".") change nothing at the end of a list, nor from a "." on that only such parts
// follow up to a part beginning with "~".
int compare_version_parts(const parsed_version& left_version, std::span<const version_part> left,
                          const parsed_version& right_version, std::span<const version_part> right);

// A new version owned by the caller (free with version_handle_free), or null with the message
// copied into error (when error is given and size is not 0). Never throws.
parsed_version* version_handle_from_text(const char* text, char* error, std::size_t size);

// -1, 0 or 1; a null argument sets errno to EINVAL and gives -1.
int version_handle_compare(const parsed_version* left, const parsed_version* right);

// Releases a version made by version_handle_from_text; null is allowed.
void version_handle_free(parsed_version* version);

// 1 when text is a valid version, 0 otherwise with the message copied as above. Never throws.
int validate_version_text(const char* text, char* error, std::size_t size);

// The message validate_version_text() gives for the whole of text, or null when it is a valid version.
// Never throws.
const char* version_text_error(std::string_view text);

} // namespace debian_version
