// Speed of version parsing, checking and comparing over every version of the machine's package lists,
// under Wine and, as the anchor, the same code built for Linux and run beside it.
#include "package_library/foundation/debian_version.h"

// The benchmark library is linked statically.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bench_ratios.h"
#include "tests/support/child_process.h"
#include "tests/support/debian_list_versions.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace debian_version;

const std::vector<std::string>& list_versions()
{
    static const std::vector<std::string> versions = test_support::debian_list_versions();
    return versions;
}

// The native figures in nanoseconds per version: this parser's parse, validate and compare, and the
// minimal splitter's parse; zeros when the anchor could not be built or run.
struct native_figures {
    double parse = 0;
    double validate = 0;
    double compare = 0;
    double minimal = 0;
};

const native_figures& native_anchor()
{
    static const native_figures figures = [] {
        native_figures result;
        const char* source = std::getenv("PARCELRY_SOURCE_DIR");
        if (source == nullptr || list_versions().empty()) {
            return result;
        }
        const test_support::temp_dir dir;
        std::string lines;
        for (const std::string& v : list_versions()) {
            lines += v + "\n";
        }
        test_support::write_file(dir.file("versions"), lines);
        const std::string root = source; // a Linux path already
        const std::string work = test_support::linux_path(dir.path());
        const auto r = test_support::run_host_shell("set -e; g++ -O2 -std=c++20 -I'" + root + "' '" + root +
                                                    "/tests/package_library/foundation/native/version_anchor.cpp' '" +
                                                    root + "/package_library/foundation/debian_version.cpp' '" + root +
                                                    "/package_library/foundation/debian_version_order.cpp' -o '" +
                                                    work + "/anchor'; '" + work + "/anchor' '" + work + "/versions'");
        std::istringstream figures(r.output);
        if (r.exit_code != 0 || !(figures >> result.parse >> result.validate >> result.compare >> result.minimal)) {
            result = native_figures();
        }
        return result;
    }();
    return figures;
}

// Times each pass of the benchmark loop over items, and reports the time per item of the best pass
// under Wine (the anchor keeps its best round too, so a busy machine weighs on neither side alone), the
// mean pass, the native time beside them and their ratio (and the ratio to the minimal native
// splitter, when given).
template <class Pass>
void run_timed(benchmark::State& state, std::size_t items, double native, Pass pass, double minimal = 0)
{
    double best = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        best = total == 0 ? spent.count() : std::min(best, spent.count());
        total += spent.count();
    }
    const double wine = best / static_cast<double>(items);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    state.counters["wine_ns"] = wine;
    state.counters["wine_mean_ns"] = total / static_cast<double>(state.iterations() * items);
    state.counters["native_ns"] = native;
    state.counters["ratio"] = native > 0 ? wine / native : 0;
    if (native > 0) {
        state.SetLabel(test_support::target_text("ratio to native", wine / native, 1.0));
    }
    if (minimal > 0) {
        state.counters["minimal_native_ns"] = minimal;
        state.counters["ratio_to_minimal"] = wine / minimal;
    }
}

void BM_ParseListVersions(benchmark::State& state)
{
    const std::vector<std::string>& texts = list_versions();
    if (texts.empty()) {
        state.SkipWithError("no package list under /var/lib/apt/lists");
        return;
    }
    std::string error;
    run_timed(
        state, texts.size(), native_anchor().parse,
        [&] {
            for (const std::string& text : texts) {
                benchmark::DoNotOptimize(parse_version_string(text, error));
            }
        },
        native_anchor().minimal);
}
BENCHMARK(BM_ParseListVersions)->Unit(benchmark::kMillisecond);

void BM_ValidateListVersions(benchmark::State& state)
{
    const std::vector<std::string>& texts = list_versions();
    if (texts.empty()) {
        state.SkipWithError("no package list under /var/lib/apt/lists");
        return;
    }
    run_timed(state, texts.size(), native_anchor().validate, [&] {
        for (const std::string& text : texts) {
            benchmark::DoNotOptimize(validate_version_text(text.c_str(), nullptr, 0));
        }
    });
}
BENCHMARK(BM_ValidateListVersions)->Unit(benchmark::kMillisecond);

void BM_CompareListVersions(benchmark::State& state)
{
    const std::vector<std::string>& texts = list_versions();
    if (texts.size() < 2) {
        state.SkipWithError("no package list under /var/lib/apt/lists");
        return;
    }
    std::vector<parsed_version> parsed;
    std::string error;
    for (const std::string& text : texts) {
        parsed.push_back(parse_version_string(text, error));
    }
    run_timed(state, parsed.size() - 1, native_anchor().compare, [&] {
        int sum = 0;
        for (std::size_t i = 1; i < parsed.size(); ++i) {
            sum += compare_versions(parsed[i - 1], parsed[i]);
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_CompareListVersions)->Unit(benchmark::kMillisecond);

} // namespace
