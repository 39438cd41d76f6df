// Archive entries in bulk: a folder of 5,000 files (210 MB) written into a tar, and its .tar.gz read
// back entry by entry, beside a minimal Win32 extractor and GNU tar's native times.
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/uri_filename.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/minimal_extractor.h"
#include "tests/support/temp_dir.h"

namespace {

using memfile::memory_file;
using zodu_filename::uri_filename;

// The fixture made by scripts/run-benchmarks.sh: DATA/tree (the folder) and DATA/tree.tar.gz (GNU tar).
std::string data_path(const std::string& name)
{
    // The variable holds a Linux path, which Wine reaches through drive Z:, so "/tmp/d" and "tree"
    // give "Z:/tmp/d/tree". An empty result means the variable is not set.
    const char* dir = std::getenv("PARCELRY_BENCH_DATA");
    return dir != nullptr ? std::string("Z:") + dir + "/" + name : std::string();
}

// SkipWithError marks the benchmark but does not leave it, so callers must return at once on
// false.
bool have_fixture(benchmark::State& state)
{
    if (data_path("tree").empty()) {
        state.SkipWithError("PARCELRY_BENCH_DATA is not set (run make bench)");
        return false;
    }
    return true;
}

void BM_TarFromFolder(benchmark::State& state)
{
    if (!have_fixture(state)) {
        return;
    }
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // Held by pointer so that its destruction can be placed outside the timed part.
        auto archive = std::make_unique<memory_file>();
        archive->create(memfile::format_tar);
        memory_file walk;
        walk.rewind_entries(uri_filename(data_path("tree")), true);
        memory_file::file_info info;
        memory_file content;
        // Restarted in each pass, so the counter reports the entries of one pass and not their
        // sum.
        entries = 0;
        while (walk.read_next_entry(info, &content)) {
            archive->append_file(info, content);
            ++entries;
        }
        // The size has to be taken before the archive is destroyed below.
        bytes = archive->content_size();
        // GNU tar's time leaves the archive on disk: deleting this one is no part of the writing.
        state.PauseTiming();
        archive.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.SetBytesProcessed(state.iterations() * bytes);
}
// The fixed iteration count becomes part of the reported name, "BM_TarFromFolder/iterations:2",
// which the table in main must match.
BENCHMARK(BM_TarFromFolder)->Unit(benchmark::kMillisecond)->Iterations(2);

// Read, gunzip and walk every entry with its content, touching each content's bytes.
void BM_TarGzEntries(benchmark::State& state)
{
    if (!have_fixture(state)) {
        return;
    }
    std::int64_t entries = 0;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        // Both files are created inside the loop, so every pass reads and unpacks again instead of
        // reusing earlier content.
        memory_file packed;
        packed.read_file(uri_filename(data_path("tree.tar.gz")), nullptr);
        memory_file archive;
        packed.decompress_into(archive);
        archive.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        memory_file content;
        entries = 0;
        while (archive.read_next_entry(info, &content)) {
            // An empty entry has no first or last byte, and the index size - 1 would fall before
            // the data.
            if (content.content_size() > 0) {
                const std::uint8_t* data = content.buffer().mapped_data();
                sum += data[0] + data[content.content_size() - 1];
            }
            ++entries;
        }
    }
    // Using the sum keeps the compiler from dropping the byte reads.
    benchmark::DoNotOptimize(sum);
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_TarGzEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MinimalExtractor(benchmark::State& state)
{
    if (!have_fixture(state)) {
        return;
    }
    const std::wstring archive = libutf8::utf8_to_wide(data_path("tree.tar.gz"));
    std::int64_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Created and deleted through a pointer so that both happen while the clock is stopped; a
        // scoped object would be removed at the end of the pass, with the clock running.
        auto* dir = new test_support::temp_dir;
        const std::wstring root = libutf8::utf8_to_wide(dir->path());
        state.ResumeTiming();
        entries = test_support::extract_minimally(archive, root);
        state.PauseTiming();
        delete dir;
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_MinimalExtractor)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Each row names a benchmark, what it is compared with and a ratio. The tar writer has no
    // counterpart here, so its row takes GNU tar's seconds from an environment variable.
    return test_support::run_benchmarks_with_ratios(
        argc, argv,
        {
            {"BM_TarGzEntries/iterations:3", "BM_MinimalExtractor/iterations:3", 1.0},
            {"BM_TarFromFolder/iterations:2", "env:PARCELRY_NATIVE_TAR_CREATE_SECONDS", 3.0},
        });
}
