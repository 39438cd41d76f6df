// Speed of the field reader over Debian's largest package list: every stanza read and checked.
// The benchmark library is linked statically.
#define BENCHMARK_STATIC_DEFINE
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/output_sink.h"
#include "package_library/metadata/control_file.h"
#include "tests/support/counting_output.h"
#include "tests/support/package_lists.h"
#include "tests/support/temp_dir.h"

namespace {

// Finding, unpacking and loading the list happen before the timed loop, so the result covers the
// field reader alone.
void BM_ReadDebianPackageList(benchmark::State& state)
{
    test_support::temp_dir folder;
    const std::string path = test_support::decompress_package_list(folder);
    if (path.empty()) {
        state.SkipWithError("no package list under /var/lib/apt/lists");
        return;
    }
    memfile::memory_file input;
    input.read_file(zodu_filename::uri_filename(path));
    test_support::counting_output out;
    std::int64_t stanzas = 0;
    for (auto _ : state) {
        // Each pass starts with a new reader and a new state, so no fields carry over from the
        // previous one.
        zodu_control::binary_control_file file(std::make_shared<zodu_control::control_file::control_file_state_t>());
        file.set_input_file(&input);
        for (;;) {
            // Fields of the previous stanza must go first: an empty set after read() is the sign
            // that the input has ended, and leftovers would keep the loop running.
            file.clear_fields();
            file.read();
            if (file.fields().empty()) {
                break;
            }
            ++stanzas;
        }
        out.clear_error_count();
    }
    state.SetBytesProcessed(state.iterations() * input.content_size());
    // Both counters are totals over all passes, which kIsRate divides by the elapsed time to give
    // a figure per second.
    state.counters["messages"] = benchmark::Counter(static_cast<double>(out.count()), benchmark::Counter::kIsRate);
    state.counters["stanzas"] = benchmark::Counter(static_cast<double>(stanzas), benchmark::Counter::kIsRate);
}

// The pass count is fixed at three instead of being chosen by the library.
BENCHMARK(BM_ReadDebianPackageList)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
