// The records of "update.index": one line per repository location whose index was ever fetched.
#pragma once

#include <cstdint>
#include <string>

// One line of "update.index": number, status of the latest fetch, location and four Unix times.
class update_index_record_t {
public:
    static constexpr std::int32_t status_unknown = 0;
    static constexpr std::int32_t status_ok = 1;
    static constexpr std::int32_t status_failed = 2;

    // Fills the record from one line; a malformed line throws didize_exception_invalid.
    void from_text(const std::string& line);
    // The line: index, status word, URI, then the four times joined by ",".
    std::string to_text() const;
    // Sets the index of a record still at 0 to a positive number; anything else throws didize_exception_invalid.
    void set_index(std::int32_t index);

    std::int32_t index() const { return f_index; }
    std::int32_t status() const { return f_status; }
    const std::string& uri() const { return f_uri; }
    std::int64_t first_check() const { return f_first_check; }
    std::int64_t first_success() const { return f_first_success; }
    std::int64_t last_success() const { return f_last_success; }
    std::int64_t last_failure() const { return f_last_failure; }

    void set_status(std::int32_t status) { f_status = status; }
    void set_uri(const std::string& uri) { f_uri = uri; }
    void set_first_check(std::int64_t time) { f_first_check = time; }
    void set_first_success(std::int64_t time) { f_first_success = time; }
    void set_last_success(std::int64_t time) { f_last_success = time; }
    void set_last_failure(std::int64_t time) { f_last_failure = time; }

private:
    std::int32_t f_index = 0;
    std::int32_t f_status = status_unknown;
    std::string f_uri;
    std::int64_t f_first_check = 0;
    std::int64_t f_first_success = 0;
    std::int64_t f_last_success = 0;
    std::int64_t f_last_failure = 0;
};
