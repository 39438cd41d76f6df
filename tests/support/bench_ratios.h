// Benchmark programs that print, after their runs, the time of one benchmark as a ratio of another's
// or of a native anchor measured by scripts/run-benchmarks.sh. Header only: included by bench_*.cpp.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ratio_verdicts.h"

namespace test_support {

// The largest private commit of this process so far, in MiB.
inline double peak_private_mib()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        return 0;
    }
    return static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
}

// The private commit of this process now, in MiB.
inline double private_mib()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        return 0;
    }
    return static_cast<double>(counters.PagefileUsage) / (1 << 20);
}

// The seconds from start until now, as the bodies below measure them.
inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The text of one figure against the largest value its target allows: "what 1.23 (target <= 1.50)",
// with "  MISSED" when it is above.
inline std::string target_text(const char* what, double value, double target)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s %.2f (target <= %.2f)%s", what, value, target,
                  value <= target ? "" : "  MISSED");
    return text;
}

// Bodies measured in turns, so that a slower phase of the machine weighs on all alike: each round
// starts one body later (A B, B A, ... for two; A B C, B C A, C A B, ... for three). Warm-up rounds
// run first and are not counted, so that no body pays the cold start alone. Each body returns the
// seconds it measured (its set-up and clean-up left out) or throws a std::exception, whose text becomes
// the error of the body that threw. The bodies are dropped once measured.
class alternating_bodies {
public:
    using body = std::function<double()>;

    alternating_bodies(int rounds, std::vector<body> bodies, int warm_up_rounds = 0)
        : f_rounds(rounds), f_warm_up_rounds(warm_up_rounds), f_bodies(std::move(bodies)), f_seconds(f_bodies.size()),
          f_errors(f_bodies.size())
    {
    }
    alternating_bodies(int rounds, body first, body second)
        : alternating_bodies(rounds, std::vector<body>{std::move(first), std::move(second)})
    {
    }

    // Reports body `side` in the loop of state, a benchmark with UseManualTime() and Iterations(rounds):
    // the times measured for that body, every round of all being run when the first body asks.
    void report(benchmark::State& state, int side)
    {
        if (!f_measured) {
            measure();
        }
        if (!f_errors[side].empty()) {
            state.SkipWithError(f_errors[side].c_str());
            return;
        }
        std::size_t round = 0;
        for (auto _ : state) {
            state.SetIterationTime(f_seconds[side][round++ % f_seconds[side].size()]);
        }
    }

private:
    void measure()
    {
        f_measured = true;
        const int count = static_cast<int>(f_bodies.size());
        for (int round = 0; round < f_warm_up_rounds + f_rounds; ++round) {
            for (int turn = 0; turn < count; ++turn) {
                const int side = (round + turn) % count;
                if (!f_errors[side].empty()) {
                    continue;
                }
                try {
                    const double seconds = f_bodies[side]();
                    if (round >= f_warm_up_rounds) {
                        f_seconds[side].push_back(seconds);
                    }
                } catch (const std::exception& e) {
                    f_errors[side] = e.what();
                }
            }
        }
        // What the bodies hold (servers, windows, workers) goes now, in the benchmark that measured.
        f_bodies.clear();
    }

    int f_rounds;
    int f_warm_up_rounds;
    std::vector<body> f_bodies;
    bool f_measured = false;
    std::vector<std::vector<double>> f_seconds;
    std::vector<std::string> f_errors;
};

// The console report, each run's real time in seconds or its error kept for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            if (run.error_occurred) {
                f_times.record_error(run.benchmark_name(), run.error_message);
            } else {
                f_times.record_seconds(run.benchmark_name(),
                                       run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            }
        }
    }
    const bench_times& times() const { return f_times; }

private:
    bench_times f_times;
};

// Runs the benchmarks of the command line, then prints every ratio: its value, or MISSED with the
// reason when a side errored, was skipped or did not run.
inline int run_benchmarks_with_ratios(int argc, char** argv, const std::vector<bench_ratio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const bench_ratio& ratio : ratios) {
        std::printf("%s\n", ratio_line(reporter.times(), ratio).c_str());
    }
    std::printf("peak private memory: %.0f MiB\n", peak_private_mib());
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace test_support
