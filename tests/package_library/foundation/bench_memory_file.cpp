/*
 * Times gzip compression, gzip and bzip2 decompression, and a file round trip on the same 32 MiB
 * of generated text. In each benchmark the input is built before the state loop, so only the work
 * inside the loop is measured. Throughput is counted in uncompressed bytes throughout, which makes
 * the rates comparable whatever the packed size.
 */
#include "package_library/foundation/memory_file.h"

// The benchmark library is linked statically.
#define BENCHMARK_STATIC_DEFINE
#include <benchmark/benchmark.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using namespace memfile;

// 33,554,432 bytes, a whole multiple of the 65,536-byte block in fill, so 512 appends give exactly
// this size.
constexpr std::int64_t kSize = 32 << 20;

// Text-like bytes: compressible, but not trivially.
void fill(memory_file& file)
{
    file.create(format_other);
    std::string block(65536, '\0');
    std::uint32_t seed = 1;
    for (std::int64_t done = 0; done < kSize; done += static_cast<std::int64_t>(block.size())) {
        for (char& c : block) {
            seed = seed * 1103515245u + 12345u;
            // The top five bits give 32 different values, and the seed runs on from block to block
            // instead of restarting.
            c = static_cast<char>('a' + (seed >> 27));
        }
        file.append_bytes(block.data(), static_cast<std::int64_t>(block.size()));
    }
}

void BM_GzipCompress(benchmark::State& state)
{
    memory_file source;
    fill(source);
    for (auto _ : state) {
        // A new target in each round keeps output from piling up; its construction and destruction
        // are timed too.
        memory_file packed;
        source.compress_into(packed, format_gz, 6);
        benchmark::DoNotOptimize(packed.content_size());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_GzipCompress)->Unit(benchmark::kMillisecond);

void BM_GzipDecompress(benchmark::State& state)
{
    memory_file source;
    fill(source);
    memory_file packed;
    source.compress_into(packed, format_gz, 6);
    for (auto _ : state) {
        memory_file plain;
        packed.decompress_into(plain);
        benchmark::DoNotOptimize(plain.content_size());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond);

void BM_Bzip2Decompress(benchmark::State& state)
{
    memory_file source;
    fill(source);
    memory_file packed;
    source.compress_into(packed, format_bz2, 9);
    for (auto _ : state) {
        memory_file plain;
        packed.decompress_into(plain);
        benchmark::DoNotOptimize(plain.content_size());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Bzip2Decompress)->Unit(benchmark::kMillisecond);

void BM_ReadAndSave(benchmark::State& state)
{
    test_support::temp_dir dir;
    memory_file source;
    fill(source);
    source.save_file(zodu_filename::uri_filename(dir.file("source")), false, false);
    for (auto _ : state) {
        memory_file copy;
        copy.read_file(zodu_filename::uri_filename(dir.file("source")));
        // The target name stays the same, so later rounds meet the file saved by the round before.
        copy.save_file(zodu_filename::uri_filename(dir.file("target")), false, true);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ReadAndSave)->Unit(benchmark::kMillisecond);

} // namespace
