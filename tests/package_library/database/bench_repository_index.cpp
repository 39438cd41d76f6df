// The repository index at scale: building and loading the index of a folder of 5,000 package files,
// and loading an index of Debian's size (one ".ctrl" member per stanza of the machine's largest package
// list, about 63,000 on bookworm amd64). Reports time and memory; each member is read from memory.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <psapi.h>

#include <string>

#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/memory_file.h"
#include "tests/support/child_process.h"
#include "tests/support/counting_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/debian_repository.h"
#include "tests/support/temp_dir.h"

namespace {

using memfile::memory_file;
using zodu_filename::uri_filename;

// The script gets this number as its second argument. Names are padded to four digits, so they
// keep one width up to 10,000 packages. The benchmark names repeat the figure as plain text and do
// not follow a change here.
constexpr int package_count = 5000;

// folder/p0000_1.0_all.deb .. p4999: minimal package files (a control archive with "control", an empty
// data archive), made natively in one script so that the setting up costs seconds, not minutes.
bool make_package_folder(const std::string& folder)
{
    // The doubled backslashes reach Python as its own escapes. Package i depends on package i + 1,
    // and the modulo closes the ring: p4999 depends on p0000, so no dependency names a package
    // outside the folder. An ar member of odd length gets one newline as padding, because the next
    // header must start at an even offset. The empty data archive is built once and shared.
    const std::string script =
        "import io, sys, tarfile\n"
        "folder, count = sys.argv[1], int(sys.argv[2])\n"
        "def tar_gz(files):\n"
        "    buffer = io.BytesIO()\n"
        "    with tarfile.open(fileobj=buffer, mode='w:gz', format=tarfile.USTAR_FORMAT) as out:\n"
        "        for name, data in files:\n"
        "            info = tarfile.TarInfo(name)\n"
        "            info.size, info.mtime, info.mode = len(data), 1700000000, 0o644\n"
        "            out.addfile(info, io.BytesIO(data))\n"
        "    return buffer.getvalue()\n"
        "def ar(members):\n"
        "    out = b'!<arch>\\n'\n"
        "    for name, data in members:\n"
        "        out += ('%-16s%-12d%-6d%-6d%-8s%-10d`\\n' % (name, 1700000000, 0, 0, '100644', len(data))).encode()\n"
        "        out += data + (b'\\n' if len(data) % 2 else b'')\n"
        "    return out\n"
        "data = tar_gz([])\n"
        "for i in range(count):\n"
        "    control = ('Package: p%04d\\nVersion: 1.0\\nArchitecture: all\\n'\n"
        "               'Maintainer: Test Maker <maker@example.com>\\nDescription: a benchmark package\\n'\n"
        "               'Depends: p%04d (>= 1.0)\\n' % (i, (i + 1) % count)).encode()\n"
        "    deb = ar([('debian-binary', b'2.0\\n'), ('control.tar.gz', tar_gz([('./control', control)])),\n"
        "              ('data.tar.gz', data)])\n"
        "    open('%s/p%04d_1.0_all.deb' % (folder, i), 'wb').write(deb)\n";
    // The script goes beside the folder, not into it, so the folder that gets indexed holds
    // nothing but packages.
    test_support::write_file(folder + "/../make_debs.py", script);
    const std::string script_path = test_support::linux_path(folder + "/../make_debs.py");
    const auto r =
        test_support::run_host_shell("/usr/bin/python3 '" + script_path + "' '" + test_support::linux_path(folder) +
                                         "' " + std::to_string(package_count),
                                     600000);
    // Python exits with a non-zero code on an uncaught exception, so one package that cannot be
    // written makes the whole set-up count as failed.
    return r.exit_code == 0;
}

// This process's private bytes in use now, and at their peak so far, in MiB.
void report_memory(benchmark::State& state, double private_with_list)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    // The caller measures this value, because after the loop in load() the index that held the
    // list is already destroyed.
    state.counters["private_with_list_MiB"] = private_with_list;
    // Both peaks cover the whole life of the process. When several benchmarks run in one process,
    // a later one can show the peak of an earlier one; run a single benchmark to get its own
    // figure.
    state.counters["peak_private_MiB"] = static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
    state.counters["peak_working_set_MiB"] = static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
}

double private_mib()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    // PagefileUsage is the memory committed to this process in bytes; 52,428,800 bytes come out as
    // 50.0.
    return static_cast<double>(counters.PagefileUsage) / (1 << 20);
}

// A database in dir whose update index has one record, as a fetch leaves it, for load_index_entries().
struct index_setup {
    index_setup()
    {
        // Python's open() does not create folders, so "repo" must exist before
        // make_package_folder() runs.
        CreateDirectoryA(dir.file("repo").c_str(), nullptr);
        test_support::make_database(db, dir.path());
        test_support::write_file(dir.file("admin/core/update.index"), "1 ok http://127.0.0.1/repo 1,1,1,0\n");
    }
    // Loads the tar archive into a new index once per iteration; the list's release is not timed.
    void load(benchmark::State& state, memory_file& archive)
    {
        test_support::counting_output out;
        std::size_t items = 0;
        double private_with_list = 0;
        for (auto _ : state) {
            // A new index per iteration starts with an empty list, so the items of one round do
            // not add up with those of the round before. The update index is read before the
            // entries are loaded.
            repository_index index(&db);
            index.read_update_index();
            index.load_index_entries(0, archive);
            items = index.available_packages().size();
            state.PauseTiming();
            // Sampled while the index is still in scope and so holds its list. The pause keeps the
            // query out of the measured time.
            private_with_list = private_mib();
            state.ResumeTiming();
        }
        state.counters["items"] = static_cast<double>(items);
        // kIsRate divides the total by the elapsed time, so the item count of one round is
        // multiplied by the rounds: 5 rounds of 5,000 items in 2 seconds give 12,500 per second.
        state.counters["items_per_s"] =
            benchmark::Counter(static_cast<double>(items) * state.iterations(), benchmark::Counter::kIsRate);
        state.counters["messages"] = static_cast<double>(out.count());
        report_memory(state, private_with_list);
    }

    // Members are destroyed in reverse order, so the database goes before the folder it works in.
    // Keep this order.
    test_support::temp_dir dir;
    package_database db;
};

void BM_BuildIndexOf5000Packages(benchmark::State& state)
{
    index_setup setup;
    if (!make_package_folder(setup.dir.file("repo"))) {
        // SkipWithError() only marks the run as failed and does not leave the function, hence the
        // return.
        state.SkipWithError("the package files could not be made");
        return;
    }
    setup.db.add_repository_folder(uri_filename(setup.dir.file("repo")));
    test_support::counting_output out;
    std::int64_t members = 0;
    for (auto _ : state) {
        repository_index builder(&setup.db);
        memory_file tar;
        builder.create_index(tar);
        state.PauseTiming();
        // Counting restarts with each archive, so the counter reports the members of one index and
        // not the sum over the iterations. The walk through the archive is kept out of the time.
        members = 0;
        tar.rewind_entries(uri_filename(), false);
        memory_file::file_info info;
        while (tar.read_next_entry(info, nullptr)) {
            ++members;
        }
        state.ResumeTiming();
    }
    state.counters["members"] = static_cast<double>(members);
    report_memory(state, private_mib());
}
// The fixed iteration count stops the library from repeating such a slow run until its minimum
// time is reached. Real time includes waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_BuildIndexOf5000Packages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadIndexOf5000Packages(benchmark::State& state)
{
    index_setup setup;
    if (!make_package_folder(setup.dir.file("repo"))) {
        state.SkipWithError("the package files could not be made");
        return;
    }
    setup.db.add_repository_folder(uri_filename(setup.dir.file("repo")));
    memory_file archive;
    {
        // This scope ends the first output counter before load() creates its own, so messages from
        // building the index are not mixed with those from loading it.
        test_support::counting_output out;
        repository_index(&setup.db).create_index(archive);
    }
    // The folder was registered just to build the archive; the list is emptied again before the
    // timed loading starts.
    setup.db.replace_repository_list({});
    setup.load(state, archive);
}
BENCHMARK(BM_LoadIndexOf5000Packages)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadDebianSizedIndex(benchmark::State& state)
{
    index_setup setup;
    test_support::temp_dir lists;
    // The helper returns null on success and otherwise the reason as text, which becomes the skip
    // message.
    if (const char* missing = test_support::make_debian_repository_folder(lists)) {
        state.SkipWithError(missing);
        return;
    }
    memory_file archive;
    {
        // The compressed copy is released at the end of this scope, so it is not part of the
        // private bytes sampled during loading. It can still count towards the peaks.
        memory_file compressed;
        compressed.read_file(uri_filename(lists.file("repo/index.tar.gz")));
        compressed.decompress_into(archive);
    }
    setup.load(state, archive);
}
BENCHMARK(BM_LoadDebianSizedIndex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
