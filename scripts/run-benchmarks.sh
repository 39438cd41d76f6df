#!/usr/bin/env bash
# Runs every benchmark program under Wine, after making the shared fixtures and timing the native anchors;
# a benchmark with a native anchor in bench-anchors/ (a script named after the program, given the
# program's JSON results) has the anchor run beside it.
set -euo pipefail
build_dir=$(realpath "$1")
export PARCELRY_BUILD_DIR="$build_dir"
# The native anchors are built from the sources.
export PARCELRY_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)

# A folder of 5,000 files (1-83 KiB of text-like bytes, 210 MB in 50 folders) and its .tar.gz made by GNU tar.
data="$build_dir/bench-data"
if [ ! -s "$data/tree.tar.gz" ]; then
  rm -rf "$data"
  mkdir -p "$data/tree"
  /usr/bin/python3 - "$data/tree" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
letters = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz      \n") for _ in range(1 << 20))
for i in range(5000):
    folder = os.path.join(root, "d%02d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    size = 1024 * (1 + (i * 7919) % 83)
    start = (i * 104729) % (len(letters) - size)
    with open(os.path.join(folder, "f%04d.dat" % i), "wb") as f:
        f.write(letters[start:start + size])
EOF
  tar -czf "$data/tree.tar.gz" -C "$data/tree" .
fi
export PARCELRY_BENCH_DATA="$data"

# The best of three native runs of a command, in seconds.
best_of_three() {
  local best="" t0 t1 s
  for _ in 1 2 3; do
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    s=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc -l)" = 1 ]; then best=$s; fi
  done
  echo "$best"
}
export PARCELRY_NATIVE_TAR_CREATE_SECONDS=$(best_of_three tar -cf "$data/native.tar" -C "$data/tree" .)
rm -f "$data/native.tar"
extract_natively() { rm -rf "$data/native-x"; mkdir "$data/native-x"; tar -xzf "$data/tree.tar.gz" -C "$data/native-x"; }
export PARCELRY_NATIVE_TAR_EXTRACT_SECONDS=$(best_of_three extract_natively)
rm -rf "$data/native-x"
echo "native GNU tar: create ${PARCELRY_NATIVE_TAR_CREATE_SECONDS} s, extract ${PARCELRY_NATIVE_TAR_EXTRACT_SECONDS} s"

scripts=$(dirname "$(realpath "$0")")
results="$build_dir/bench-results"
mkdir -p "$results"
status=0
while read -r exe; do
  [ -n "$exe" ] || continue
  name=$(basename "$exe" .exe)
  echo "== $name"
  json="$results/$name.json"
  rm -f "$json"
  # Wine's drive Z: is the Linux root.
  "$scripts/../tests/support/wine-run.sh" "$exe" --benchmark_out="Z:$json" --benchmark_out_format=json || status=1
  if [ -x "$scripts/bench-anchors/$name.sh" ] && [ -s "$json" ]; then
    "$scripts/bench-anchors/$name.sh" "$json" || status=1
  fi
done < "$build_dir/benchmarks.txt"
exit $status
