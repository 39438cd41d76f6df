// Benchmark programs that print, after their runs, the time of one benchmark as a ratio of another's
// or of a native anchor measured by scripts/run-benchmarks.sh. Header only: included by bench_*.cpp.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
inline double env_seconds(const char* name)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::atof(text) : 0.0;
}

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

// Two bodies measured in turns, so that a slower phase of the machine weighs on both alike: rounds go
// A B, B A, A B, ... Each body returns the seconds it measured (its set-up and clean-up left out) or
// throws a std::exception, whose text becomes the error of the side that threw. The bodies are dropped
// once measured.
class alternating_pair {
public:
    using body = std::function<double()>;

    alternating_pair(int rounds, body first, body second)
        : f_rounds(rounds), f_bodies{std::move(first), std::move(second)}
    {
    }

    // Reports side 0 or 1 in the loop of state, a benchmark with UseManualTime() and Iterations(rounds):
    // the times measured for that side, every round of both being run when the first side asks.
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
        for (int round = 0; round < f_rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (round + turn) % 2;
                if (!f_errors[side].empty()) {
                    continue;
                }
                try {
                    f_seconds[side].push_back(f_bodies[side]());
                } catch (const std::exception& e) {
                    f_errors[side] = e.what();
                }
            }
        }
        // What the bodies hold (servers, windows, workers) goes now, in the benchmark that measured.
        f_bodies[0] = nullptr;
        f_bodies[1] = nullptr;
    }

    int f_rounds;
    body f_bodies[2];
    bool f_measured = false;
    std::vector<double> f_seconds[2];
    std::string f_errors[2];
};

// The console report plus each run's real time in seconds, by benchmark name.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                f_seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }
    // Seconds of a benchmark, or of an "env:" anchor; 0 when unknown.
    double seconds(const std::string& name) const
    {
        if (name.rfind("env:", 0) == 0) {
            return env_seconds(name.c_str() + 4);
        }
        const auto found = f_seconds.find(name);
        return found != f_seconds.end() ? found->second : 0.0;
    }

private:
    std::map<std::string, double> f_seconds;
};

// Runs the benchmarks of the command line, then prints every ratio whose two times are known.
inline int run_benchmarks_with_ratios(int argc, char** argv, const std::vector<bench_ratio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const bench_ratio& ratio : ratios) {
        const double subject = reporter.seconds(ratio.subject);
        const double anchor = reporter.seconds(ratio.anchor);
        if (subject <= 0 || anchor <= 0) {
            continue;
        }
        if (ratio.target <= 0) {
            std::printf("ratio %s / %s = %.2fx (for reference)\n", ratio.subject.c_str(), ratio.anchor.c_str(),
                        subject / anchor);
            continue;
        }
        std::printf("ratio %s / %s = %.2fx (target <= %.2fx)%s\n", ratio.subject.c_str(), ratio.anchor.c_str(),
                    subject / anchor, ratio.target, subject / anchor <= ratio.target ? "" : "  MISSED");
    }
    std::printf("peak private memory: %.0f MiB\n", peak_private_mib());
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace test_support
