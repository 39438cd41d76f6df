#!/usr/bin/env bash
# Native anchor of the package-list benchmark: apt-cache gencaches reads the same decompressed list
# into caches of its own (private lists, status and cache folders, the machine's caches untouched),
# three times; prints its mean real and CPU time and the benchmark's ratios to them.
# Usage: package_library_metadata_bench_control_list.sh BENCHMARK_JSON
set -euo pipefail
json=$1
list=$(ls -S /var/lib/apt/lists/*_Packages* 2>/dev/null | head -n 1 || true)
if [ -z "$list" ] || ! command -v apt-cache >/dev/null; then
  echo "anchor: no package list or no apt-cache, skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache"
name=$(basename "$list")
name=${name%.lz4}; name=${name%.gz}; name=${name%.xz}; name=${name%.bz2}
/usr/lib/apt/apt-helper cat-file "$list" >"$work/lists/$name"
# The index is only read when its release file is there too.
release="${name%%_main_*}"
release="${release%%_contrib_*}"
release="${release%%_non-free_*}"
cp /var/lib/apt/lists/"$release"_*Release "$work/lists/" 2>/dev/null || true
: >"$work/status"
options=(-q -o "Dir::State::Lists=$work/lists" -o "Dir::State::status=$work/status" -o "Dir::Cache=$work/cache"
  -o "Dir::Cache::pkgcache=$work/cache/pkgcache.bin" -o "Dir::Cache::srcpkgcache=$work/cache/srcpkgcache.bin")
python3 - "$json" "$work" "${options[@]}" <<'PY'
import json, os, resource, subprocess, sys, time
bench_json, work, options = sys.argv[1], sys.argv[2], sys.argv[3:]
# The reading under Wine is to take at most this share of apt's real time.
target = 0.35
runs = []
for _ in range(3):
    for cache in ("pkgcache.bin", "srcpkgcache.bin"):
        path = os.path.join(work, "cache", cache)
        if os.path.exists(path):
            os.remove(path)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(["apt-cache"] + options + ["gencaches"], check=True, stdout=subprocess.DEVNULL)
    real = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    runs.append((real * 1000.0, cpu * 1000.0))
packages = subprocess.run(["apt-cache"] + options + ["stats"], capture_output=True, text=True).stdout.splitlines()
apt_real = sum(r[0] for r in runs) / len(runs)
apt_cpu = sum(r[1] for r in runs) / len(runs)
print(f"anchor: apt-cache gencaches (native) {apt_real:.0f} ms real, {apt_cpu:.0f} ms CPU (mean of 3)"
      + (f"; {packages[0].strip()}" if packages else ""))
with open(bench_json) as f:
    benchmarks = json.load(f)["benchmarks"]
for b in benchmarks:
    if b.get("run_type", "iteration") != "iteration":
        continue
    if b.get("error_occurred"):
        print(f"ratio: {b['name']} not measured  MISSED: {b['name']} errored: {b.get('error_message', '')}")
        continue
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}[b.get("time_unit", "ns")]
    real, cpu = b["real_time"] * scale, b["cpu_time"] * scale
    missed = "  MISSED" if real / apt_real > target else ""
    print(f"ratio: {b['name']} {real:.0f} ms real, {cpu:.0f} ms CPU under Wine = "
          f"{real / apt_real:.2f}x apt's real time, {cpu / apt_cpu:.2f}x its CPU time (target {target}x of the real time)"
          f"{missed}")
PY
