// Reading and writing one line of "update.index".
#include "package_library/database/update_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "package_library/foundation/zodu_exception.h"

namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw didize::didize_exception_invalid(message);
}

// Returns at most limit pieces, the last one keeping any further separators; a limit of 0 never
// equals the count and so means no limit. Empty pieces are kept: "1,,3" gives three, and empty
// text gives one empty piece.
std::vector<std::string> split(const std::string& text, char separator, std::size_t limit)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t next = text.find(separator, start);
        if (next == std::string::npos || pieces.size() + 1 == limit) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, next - start));
        start = next + 1;
    }
}

// strtol semantics in base 10 with a 32-bit long: empty reads 0, values beyond the 32-bit range
// saturate at its ends; trailing text is refused.
bool read_number(const std::string& text, long long& value)
{
    // An empty time between two commas therefore counts as 0 and is not refused.
    if (text.empty()) {
        value = 0;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    // 3000000000 becomes 2147483647 and still counts as a valid number.
    value = std::clamp<long long>(value, INT32_MIN, INT32_MAX);
    // The two tests refuse different input: "12x" leaves text behind the number, while "abc" has
    // no number at all.
    return end != nullptr && *end == '\0' && end != text.c_str();
}

std::int64_t read_time(const std::string& text)
{
    long long value = 0;
    if (!read_number(text, value)) {
        fail("Unix time is not a valid number");
    }
    // The conversion accepts a minus sign, so "-5" arrives here as a proper number and must be
    // refused separately.
    if (value < 0) {
        fail("Unix time cannot be negative");
    }
    return value;
}

// A drive path written with "/" may hold blanks: the times follow the last blank before the line's last three commas.
bool split_drive_line(const std::string& line, std::string& uri, std::vector<std::string>& times)
{
    std::array<std::size_t, 3> commas{};
    std::size_t pos = line.size();
    // Commas are searched from the end, so commas in the path do no harm.
    for (int i = 2; i >= 0; --i) {
        // At position 0 nothing is left to search; pos - 1 would wrap round and restart the search
        // at the end of the line.
        pos = pos == 0 ? std::string::npos : line.rfind(',', pos - 1);
        if (pos == std::string::npos) {
            return false;
        }
        commas[i] = pos;
    }
    const std::size_t blank = line.rfind(' ', commas[0]);
    const std::size_t drive = line.find(":/");
    if (blank == std::string::npos || drive == std::string::npos || drive == 0 || drive > blank) {
        return false;
    }
    // In "3 ok C:/My Repo 10,20,30,0" the colon is at 6 and the last blank before the times at 15,
    // so the URI is the 10 characters from 5 on, "C:/My Repo". The drive letter is the one
    // character before the colon.
    uri = line.substr(drive - 1, blank - (drive - 1));
    times = {line.substr(blank + 1, commas[0] - blank - 1), line.substr(commas[0] + 1, commas[1] - commas[0] - 1),
             line.substr(commas[1] + 1, commas[2] - commas[1] - 1), line.substr(commas[2] + 1)};
    return true;
}

} // namespace

void update_index_record_t::from_text(const std::string& line)
{
    // The limit of 4 leaves everything after the third blank in the last piece. Two blanks in a
    // row give an empty piece and shift the others.
    const std::vector<std::string> tokens = split(line, ' ', 4);
    if (tokens.size() < 4) {
        fail("an index entry line must include 4 entries");
    }
    long long index = 0;
    if (!read_number(tokens[0], index)) {
        fail("index is not a valid number");
    }
    // 0 is refused because it marks a record that has no index yet, as set_index() relies on.
    if (index < 1) {
        fail("index cannot be negative or null");
    }
    std::int32_t status = status_unknown;
    if (tokens[1] == "unknown") {
        status = status_unknown;
    } else if (tokens[1] == "ok") {
        status = status_ok;
    } else if (tokens[1] == "failed") {
        status = status_failed;
    } else {
        fail("index status \"" + tokens[1] + "\" not understood");
    }
    std::string uri = tokens[2];
    std::vector<std::string> times = split(tokens[3], ',', 0);
    // With "C:/My Repo 10,20,30,0" the split at blanks gave "C:/My" as the URI and left "Repo" in
    // the times, so both are taken again from the whole line.
    if (uri.size() >= 3 && uri[1] == ':' && uri[2] == '/') {
        if (!split_drive_line(line, uri, times)) {
            fail("the times in an index entry line must include 4 entries");
        }
    }
    if (times.size() != 4) {
        fail("the times in an index entry line must include 4 entries");
    }
    // All four times are read into locals first, so a malformed line throws before any field of
    // the record has changed.
    std::array<std::int64_t, 4> values{};
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = read_time(times[i]);
    }
    // The cast loses nothing, since read_number() has limited the value to 32 bits.
    f_index = static_cast<std::int32_t>(index);
    f_status = status;
    f_uri = uri;
    f_first_check = values[0];
    f_first_success = values[1];
    f_last_success = values[2];
    f_last_failure = values[3];
}

std::string update_index_record_t::to_text() const
{
    // set_status() accepts any number; one that is neither ok nor failed is written as "unknown".
    // A record whose index is still 0 gives a line that from_text() refuses.
    const char* word = f_status == status_ok ? "ok " : f_status == status_failed ? "failed " : "unknown ";
    return std::to_string(f_index) + " " + word + f_uri + " " + std::to_string(f_first_check) + "," +
           std::to_string(f_first_success) + "," + std::to_string(f_last_success) + "," +
           std::to_string(f_last_failure);
}

void update_index_record_t::set_index(std::int32_t index)
{
    // Even setting the same number again is refused. from_text() assigns the field directly and is
    // not bound by this.
    if (f_index != 0) {
        throw didize::didize_exception_invalid("the index of an update index entry cannot be modified if not zero");
    }
    if (index <= 0) {
        throw didize::didize_exception_invalid("the index of an update index entry must be set to a positive number");
    }
    f_index = index;
}
