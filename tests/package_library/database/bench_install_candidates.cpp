// Reading the candidates of a repository of Debian's size for one install: a local folder whose
// index.tar.gz holds one ".ctrl" member per stanza of the machine's largest Debian package list
// (about 63,000 on bookworm amd64). Reports time, peak memory and the open handles while the list lives.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <string>

#include "package_library/database/didize_install.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/output_sink.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/package_lists.h"
#include "tests/support/temp_dir.h"

namespace {

// Counts the library's messages (Debian values that Parcelry's field checks refuse) instead of printing them.
class counting_output : public zodu_output::output {
public:
    counting_output() { zodu_output::register_output(this); }
    ~counting_output() override { zodu_output::register_output(nullptr); }
    void record_message(const zodu_output::message_t&) override { ++f_count; }
    std::int64_t count() const { return f_count; }

private:
    std::int64_t f_count = 0;
};

// Turns the Packages file into folder/index.tar.gz natively: a member per stanza named after its
// Filename with ".ctrl" for ".deb"; stanzas whose Package is no valid package name of the library
// (such as "g++") are left out, as a repository of this library could not hold them. Prints the counts.
bool make_debian_repository(const std::string& packages, const std::string& folder)
{
    const std::string script =
        "import io, re, sys, tarfile\n"
        "packages, index = sys.argv[1], sys.argv[2]\n"
        "valid = re.compile(r'[a-z0-9]+(?:[+-]+[a-z0-9]+|\\.[a-z0-9]+)*$')\n"
        "kept = dropped = 0\n"
        "with tarfile.open(index, 'w:gz', compresslevel=9, format=tarfile.USTAR_FORMAT) as out:\n"
        "    for stanza in open(packages, encoding='utf-8').read().split('\\n\\n'):\n"
        "        fields = dict(l.split(': ', 1) for l in stanza.split('\\n') if l and l[0] != ' ' and ': ' in l)\n"
        "        name, path = fields.get('Package', ''), fields.get('Filename', '')\n"
        "        if not path.endswith('.deb') or not valid.match(name) or name in ('tmp',) or len(path) > 250:\n"
        "            dropped += 1 if name else 0\n"
        "            continue\n"
        "        data = (stanza.strip('\\n') + '\\n').encode('utf-8')\n"
        "        info = tarfile.TarInfo(path[:-4] + '.ctrl')\n"
        "        info.size, info.mtime, info.mode = len(data), 0, 0o644\n"
        "        out.addfile(info, io.BytesIO(data))\n"
        "        kept += 1\n"
        "print('%d packages, %d left out' % (kept, dropped))\n";
    test_support::write_file(folder + "/make_index.py", script);
    const auto r = test_support::run_host_shell("/usr/bin/python3 '" + test_support::linux_path(folder + "/make_index.py")
                                                + "' '" + test_support::linux_path(packages) + "' '"
                                                + test_support::linux_path(folder) + "/index.tar.gz'",
                                                600000);
    std::fprintf(stderr, "debian repository: %s", r.output.c_str());
    return r.exit_code == 0;
}

void BM_CandidatesOfADebianSizedRepository(benchmark::State& state)
{
    test_support::temp_dir dir;
    const std::string packages = test_support::decompress_package_list(dir);
    if (packages.empty()) {
        state.SkipWithError("no package list under /var/lib/apt/lists");
        return;
    }
    CreateDirectoryA(dir.file("repo").c_str(), nullptr);
    if (!make_debian_repository(packages, dir.file("repo"))) {
        state.SkipWithError("the repository could not be made");
        return;
    }
    package_database db;
    test_support::make_database(db, dir.path());
    db.add_repository_folder(zodu_filename::uri_filename(dir.file("repo")));
    counting_output out;
    std::size_t candidates = 0;
    DWORD handles_before = 0;
    DWORD handles_during = 0;
    double private_during = 0;
    for (auto _ : state) {
        GetProcessHandleCount(GetCurrentProcess(), &handles_before);
        didize_install install(&db);
        install.set_target_architecture("amd64");
        install.read_repository_packages();
        candidates = install.packages().size();
        GetProcessHandleCount(GetCurrentProcess(), &handles_during);
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof(counters);
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
        private_during = static_cast<double>(counters.PagefileUsage) / (1 << 20);
        state.PauseTiming(); // the list's release is not part of the reading
        install.packages().clear();
        state.ResumeTiming();
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["candidates_per_s"]
        = benchmark::Counter(static_cast<double>(candidates) * static_cast<double>(state.iterations()),
                             benchmark::Counter::kIsRate);
    state.counters["messages"] = static_cast<double>(out.count());
    state.counters["handles_before"] = handles_before;
    state.counters["handles_with_list"] = handles_during;
    state.counters["private_with_list_MiB"] = private_during;
    state.counters["peak_private_MiB"] = static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
    state.counters["peak_working_set_MiB"] = static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
}
BENCHMARK(BM_CandidatesOfADebianSizedRepository)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
