// The verdicts the benchmark programs print after their runs: each ratio of one benchmark's time to
// another's (or to a native anchor's), against its target, or MISSED with the reason when a side has no
// time. Plain C++: bench_ratios.h feeds it the runs.
#pragma once

#include <map>
#include <string>

namespace test_support {

// One printed ratio: the subject's real time over the anchor's (a benchmark name, or "env:NAME" for
// seconds given in that environment variable), with the largest ratio the target allows (0: reported
// for reference only).
struct bench_ratio {
    std::string subject;
    std::string anchor;
    double target;
};

// Seconds in an environment variable, 0 when it is not set.
double env_seconds(const char* name);

// The benchmarks' outcomes by name: the seconds of those that ran, the error of those that errored or
// were skipped.
class bench_times {
public:
    void record_seconds(const std::string& name, double seconds);
    void record_error(const std::string& name, const std::string& error);

    // Seconds of a benchmark, or of an "env:" anchor; 0 when unknown.
    double seconds(const std::string& name) const;
    // Why a benchmark or an "env:" anchor has no time ("NAME errored: ERROR", "NAME did not run",
    // "NAME is not set"); empty when it has one.
    std::string why_unmeasured(const std::string& name) const;

private:
    std::map<std::string, double> f_seconds;
    std::map<std::string, std::string> f_errors;
};

// The line of one ratio: "ratio S / A = 1.23x (target <= 1.50x)", with "  MISSED" above the target;
// "... (for reference)" without one; "ratio S / A not measured  MISSED: REASON" when a side has no time
// (a target that was not measured is not met), or "... not measured (for reference): REASON".
std::string ratio_line(const bench_times& times, const bench_ratio& ratio);

} // namespace test_support
