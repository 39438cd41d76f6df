/*
 * Keeps each benchmark's outcome as either seconds or an error and turns pairs of them into
 * printed verdict lines. ratio_line() first asks why_unmeasured() about both sides and divides
 * only when neither gives a reason. Names starting with "env:" bypass the recorded outcomes and
 * are read from the environment at each query.
 */
#include "tests/support/ratio_verdicts.h"

#include <cstdio>
#include <cstdlib>

namespace test_support {

namespace {

const char kEnvPrefix[] = "env:";

bool is_env_anchor(const std::string& name)
{
    return name.rfind(kEnvPrefix, 0) == 0;
}

} // namespace

double env_seconds(const char* name)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::atof(text) : 0.0;
}

void bench_times::record_seconds(const std::string& name, double seconds)
{
    f_seconds[name] = seconds;
    // A name is held in one map at most, so the latest outcome replaces an earlier one of the
    // other kind.
    f_errors.erase(name);
}

void bench_times::record_error(const std::string& name, const std::string& error)
{
    f_errors[name] = error;
    f_seconds.erase(name);
}

double bench_times::seconds(const std::string& name) const
{
    if (is_env_anchor(name)) {
        // sizeof counts the terminating NUL, so 5 - 1 skips the four characters of "env:".
        return env_seconds(name.c_str() + sizeof(kEnvPrefix) - 1);
    }
    const auto found = f_seconds.find(name);
    return found != f_seconds.end() ? found->second : 0.0;
}

std::string bench_times::why_unmeasured(const std::string& name) const
{
    if (seconds(name) > 0) {
        return "";
    }
    if (is_env_anchor(name)) {
        return name.substr(sizeof(kEnvPrefix) - 1) + " is not set";
    }
    const auto error = f_errors.find(name);
    if (error != f_errors.end()) {
        return name + " errored: " + error->second;
    }
    return name + (f_seconds.count(name) != 0 ? " measured no time" : " did not run");
}

std::string ratio_line(const bench_times& times, const bench_ratio& ratio)
{
    const std::string line = "ratio " + ratio.subject + " / " + ratio.anchor;
    const std::string subject_why = times.why_unmeasured(ratio.subject);
    const std::string anchor_why = times.why_unmeasured(ratio.anchor);
    if (!subject_why.empty() || !anchor_why.empty()) {
        // With one reason empty, joining them yields the other without a separator.
        const std::string why =
            subject_why.empty() || anchor_why.empty() ? subject_why + anchor_why : subject_why + "; " + anchor_why;
        return line + (ratio.target > 0 ? " not measured  MISSED: " : " not measured (for reference): ") + why;
    }
    // Both times are above 0 here, because why_unmeasured() gives a reason for anything else.
    const double value = times.seconds(ratio.subject) / times.seconds(ratio.anchor);
    char text[96];
    if (ratio.target > 0) {
        // The verdict uses the unrounded value: 1.504 against a target of 1.50 prints as 1.50x and
        // is still MISSED.
        std::snprintf(text, sizeof(text), " = %.2fx (target <= %.2fx)%s", value, ratio.target,
                      value <= ratio.target ? "" : "  MISSED");
    } else {
        std::snprintf(text, sizeof(text), " = %.2fx (for reference)", value);
    }
    return line + text;
}

} // namespace test_support
