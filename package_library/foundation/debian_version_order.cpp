// Debian versions: the order of parts, part lists and versions.
#include "package_library/foundation/debian_version.h"

#include <algorithm>
#include <cstring>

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

// 0, "" and "." count as nothing (a number part's text is its digits without leading zeros).
bool counts_as_nothing(const version_part& part)
{
    return part.f_text.empty() || (!is_number(part) && part.f_text == ".");
}

bool begins_with_tilde(const version_part& part)
{
    return !is_number(part) && !part.f_text.empty() && part.f_text[0] == '~';
}

// "~" sorts before everything, then letters, then every other character.
int char_weight_class(char c)
{
    if (c == '~') {
        return 0;
    }
    return is_letter(c) ? 1 : 2;
}

int compare_text(const std::string& left, const std::string& right)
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
int compare_digits(const std::string& left, const std::string& right)
{
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    const int result = std::memcmp(left.data(), right.data(), left.size());
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int compare_part(const version_part& left, const version_part& right)
{
    if (is_number(left) || is_number(right)) {
        return compare_digits(left.f_text, right.f_text);
    }
    return compare_text(left.f_text, right.f_text);
}

// A part list as compared: parts that count as nothing are skipped at its end, and from a "." part
// on when only such parts follow it up to a part beginning with "~". Without this, "1" = "1." and
// "1." > "1a" but "1" < "1a"; the order would not be transitive. What is skipped starts at a text
// part and ends before one, so the parts compared at the same position stay of the same kind.
class compared_parts {
public:
    explicit compared_parts(std::span<const version_part> parts) : f_parts(parts), f_end(parts.size())
    {
        while (f_end > 0 && counts_as_nothing(f_parts[f_end - 1])) {
            --f_end;
        }
    }

    std::size_t end() const { return f_end; }
    const version_part& operator[](std::size_t index) const { return f_parts[index]; }

    // The first compared index from index on.
    std::size_t from(std::size_t index)
    {
        if (index >= f_end || index < f_kept_until || is_number(f_parts[index]) || f_parts[index].f_text != ".") {
            return index;
        }
        std::size_t next = index + 1;
        while (next < f_end && counts_as_nothing(f_parts[next])) {
            ++next;
        }
        if (next < f_end && !begins_with_tilde(f_parts[next])) {
            f_kept_until = next; // the parts up to next are compared; no need to look again
            return index;
        }
        return next;
    }

private:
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

int compare_version_parts(std::span<const version_part> left, std::span<const version_part> right)
{
    compared_parts l(left);
    compared_parts r(right);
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

int compare_versions(const parsed_version& left, const parsed_version& right)
{
    if (left.f_epoch != right.f_epoch) {
        return left.f_epoch < right.f_epoch ? -1 : 1;
    }
    const int upstream = compare_version_parts(left.upstream(), right.upstream());
    if (upstream != 0) {
        return upstream;
    }
    return compare_version_parts(left.revision(), right.revision());
}

} // namespace debian_version
