// Speed of the field reader over Debian's largest package list: every stanza read and checked.
// The benchmark library is linked statically.
#define BENCHMARK_STATIC_DEFINE
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_file.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Decompresses the largest package list into folder; "" when the machine has none.
std::string decompress_package_list(const test_support::temp_dir& folder)
{
    const std::string target = folder.file("Packages");
    const test_support::process_result r = test_support::run_host_shell(
        "list=$(ls -S /var/lib/apt/lists/*_Packages* 2>/dev/null | head -n 1); [ -n \"$list\" ] || exit 3; "
        "/usr/lib/apt/apt-helper cat-file \"$list\" >'"
        + test_support::linux_path(target) + "'");
    return r.exit_code == 0 ? target : std::string();
}

void BM_ReadDebianPackageList(benchmark::State& state)
{
    test_support::temp_dir folder;
    const std::string path = decompress_package_list(folder);
    if (path.empty()) {
        state.SkipWithError("no package list under /var/lib/apt/lists");
        return;
    }
    memfile::memory_file input;
    input.read_file(zodu_filename::uri_filename(path));
    test_support::capture_output out; // keeps the refused Debian values off the console
    std::int64_t stanzas = 0;
    for (auto _ : state) {
        zodu_control::binary_control_file file(std::make_shared<zodu_control::control_file::control_file_state_t>());
        file.set_input_file(&input);
        for (;;) {
            file.clear_fields();
            file.read();
            if (file.fields().empty()) {
                break;
            }
            ++stanzas;
        }
        out.clear();
    }
    state.SetBytesProcessed(state.iterations() * input.content_size());
    state.counters["stanzas"] = benchmark::Counter(static_cast<double>(stanzas), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReadDebianPackageList)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
