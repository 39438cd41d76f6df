// Debian versions: the order of parts, part lists and versions.
#include "package_library/foundation/debian_version.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace debian_version {

namespace {

bool is_letter(char c)
{
    return c >= 'a' && c <= 'z';
}

bool is_number(const version_part& part)
{
    return part.f_number >= 0;
}

// A part with its text; number is the part's number (-1 for a text part).
struct part_view {
    std::string_view text;
    std::int32_t number;
};

// 0, "" and "." count as nothing (a number part's text is its digits without leading zeros).
bool counts_as_nothing(const part_view& part)
{
    return part.text.empty() || (part.number < 0 && part.text.size() == 1 && part.text[0] == '.');
}

bool begins_with_tilde(const part_view& part)
{
    return part.number < 0 && !part.text.empty() && part.text[0] == '~';
}

// "~" sorts before everything, then letters, then every other character.
int char_weight_class(char c)
{
    if (c == '~') {
        return 0;
    }
    return is_letter(c) ? 1 : 2;
}

int compare_text(std::string_view left, std::string_view right)
{
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char l = left[i];
        const char r = right[i];
        if (l == r) {
            continue;
        }
        const int lc = char_weight_class(l);
        const int rc = char_weight_class(r);
        if (lc != rc) {
            return lc < rc ? -1 : 1;
        }
        return static_cast<unsigned char>(l) < static_cast<unsigned char>(r) ? -1 : 1;
    }
    if (left.size() == right.size()) {
        return 0;
    }
    // The ended text is smaller, unless the other one goes on with "~".
    const bool left_longer = left.size() > right.size();
    const char next = left_longer ? left[common] : right[common];
    const int longer_sign = next == '~' ? -1 : 1;
    return left_longer ? longer_sign : -longer_sign;
}

// Digit runs by value: the longer run (without leading zeros) is larger, else the first digit that differs.
int compare_digits(std::string_view left, std::string_view right)
{
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    const int result = std::memcmp(left.data(), right.data(), left.size());
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int compare_part(const part_view& left, const part_view& right)
{
    if (left.number >= 0 || right.number >= 0) {
        // Below the saturation value the numbers are exact.
        constexpr std::int32_t saturated = std::numeric_limits<std::int32_t>::max();
        if (left.number < saturated && right.number < saturated) {
            return left.number == right.number ? 0 : (left.number < right.number ? -1 : 1);
        }
        return compare_digits(left.text, right.text);
    }
    return compare_text(left.text, right.text);
}

// A part list as compared: parts that count as nothing are skipped at its end, and from a "." part
// on when only such parts follow it up to a part beginning with "~". Without this, "1" = "1." and
// "1." > "1a" but "1" < "1a"; the order would not be transitive. What is skipped starts at a text
// part and ends before one, so the parts compared at the same position stay of the same kind.
class compared_parts {
public:
    compared_parts(const parsed_version& version, std::span<const version_part> parts)
        : f_version(version), f_parts(parts), f_end(parts.size())
    {
        while (f_end > 0 && counts_as_nothing((*this)[f_end - 1])) {
            --f_end;
        }
    }

    std::size_t end() const { return f_end; }
    part_view operator[](std::size_t index) const
    {
        return {f_version.text_of(f_parts[index]), f_parts[index].f_number};
    }

    // The first compared index from index on.
    std::size_t from(std::size_t index)
    {
        if (index >= f_end || index < f_kept_until || is_number(f_parts[index]) || f_parts[index].f_length != 1 ||
            (*this)[index].text[0] != '.') {
            return index;
        }
        std::size_t next = index + 1;
        while (next < f_end && counts_as_nothing((*this)[next])) {
            ++next;
        }
        if (next < f_end && !begins_with_tilde((*this)[next])) {
            f_kept_until = next; // the parts up to next are compared; no need to look again
            return index;
        }
        return next;
    }

private:
    const parsed_version& f_version;
    std::span<const version_part> f_parts;
    std::size_t f_end;
    std::size_t f_kept_until = 0;
};

// The sign of the parts that one list has beyond the other: the first that counts is decisive.
int extra_parts_sign(compared_parts& parts, std::size_t index)
{
    for (index = parts.from(index); index < parts.end(); index = parts.from(index + 1)) {
        if (!counts_as_nothing(parts[index])) {
            return begins_with_tilde(parts[index]) ? -1 : 1;
        }
    }
    return 0;
}

} // namespace

int compare_version_parts(const parsed_version& left_version, std::span<const version_part> left,
                          const parsed_version& right_version, std::span<const version_part> right)
{
    compared_parts l(left_version, left);
    compared_parts r(right_version, right);
    std::size_t i = l.from(0);
    std::size_t j = r.from(0);
    while (i < l.end() && j < r.end()) {
        const int result = compare_part(l[i], r[j]);
        if (result != 0) {
            return result;
        }
        i = l.from(i + 1);
        j = r.from(j + 1);
    }
    if (i < l.end()) {
        return extra_parts_sign(l, i);
    }
    return -extra_parts_sign(r, j);
}

// One body for the whole comparison: the calls between its small steps cost more than the steps,
// the more so in the Windows calling convention (its callee-saved registers and copied views).
__attribute__((flatten)) int compare_versions(const parsed_version& left, const parsed_version& right)
{
    if (left.f_epoch != right.f_epoch) {
        return left.f_epoch < right.f_epoch ? -1 : 1;
    }
    const int upstream = compare_version_parts(left, left.upstream(), right, right.upstream());
    if (upstream != 0) {
        return upstream;
    }
    return compare_version_parts(left, left.revision(), right, right.revision());
}

} // namespace debian_version
