// Time of the control files that used to crash, hang or exhaust memory: each now ends at a budget
// or a linear check.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_file.h"
#include "tests/support/capture_output.h"

namespace {

using zodu_control::control_file;

std::string repeated(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

// Reads text as the package database does (build state) and reads the field; what it throws is dropped.
void read_field(const std::string& text, const std::string& name)
{
    test_support::capture_output out;
    memfile::memory_file input;
    input.create(memfile::format_other);
    input.append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
    zodu_control::binary_control_file file(std::make_shared<control_file::build_control_file_state_t>());
    file.set_input_file(&input);
    try {
        file.read();
        benchmark::DoNotOptimize(file.field_value(name));
    } catch (const std::exception&) {
    }
}

void BM_FieldsThatDoubleAtEveryLevel(benchmark::State& state)
{
    std::string text = "Depends: ${F:X1}${F:X1}\n";
    for (int i = 1; i <= 27; ++i) {
        const std::string next = "${F:X" + std::to_string(i + 1) + "}";
        text += "X" + std::to_string(i) + ": " + next + next + "\n";
    }
    text += "X28:\n";
    for (auto _ : state) {
        read_field(text, "Depends");
    }
}
BENCHMARK(BM_FieldsThatDoubleAtEveryLevel)->Unit(benchmark::kMillisecond);

void BM_StringThatDoublesBeyondTheBound(benchmark::State& state)
{
    const std::string text = "Description: $(s=\"a\"" + repeated(",s+=s", 29) + ")\n";
    for (auto _ : state) {
        read_field(text, "Description");
    }
}
BENCHMARK(BM_StringThatDoublesBeyondTheBound)->Unit(benchmark::kMillisecond);

void BM_DeepGetfieldChain(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i <= 8; ++i) {
        text += (i == 0 ? std::string("Depends") : "A" + std::to_string(i)) + ": $(" + repeated("(", 60) +
                "getfield(\"A" + std::to_string(i + 1) + "\")" + repeated(")", 60) + ")\n";
    }
    for (auto _ : state) {
        read_field(text, "Depends");
    }
}
BENCHMARK(BM_DeepGetfieldChain)->Unit(benchmark::kMillisecond);

// A Date and a Build-Number of the size of the argument, made by a short expression.
void BM_LongDateAndBuildNumber(benchmark::State& state)
{
    const int doublings = static_cast<int>(state.range(0));
    const std::string text = "Date: $(s=\"x\"" + repeated(",s+=s", doublings) + ")\nBuild-Number: $(s=\"-\"" +
                             repeated(",s+=s", doublings) + ")\n";
    for (auto _ : state) {
        read_field(text, "Date");
    }
    state.SetBytesProcessed(state.iterations() * (std::int64_t{2} << doublings));
}
BENCHMARK(BM_LongDateAndBuildNumber)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
