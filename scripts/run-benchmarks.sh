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

# Packages for the install benchmark, in a version 1.0 and 2.0 each, with their data archives beside
# them: the tree above (5,000 files, 210 MB) and 20,000 files of 1 KiB in 100 folders.
make_package() { # name version source-folder
  local stage="$data/stage-$1"
  rm -rf "$stage"; mkdir -p "$stage/DEBIAN" "$stage/usr/share/$1"
  cp -r "$3/." "$stage/usr/share/$1/"
  echo "$2" > "$stage/usr/share/$1/version.txt"
  printf 'Package: %s\nVersion: %s\nArchitecture: all\nMaintainer: Bench <bench@example.com>\nDescription: benchmark package\n' \
    "$1" "$2" > "$stage/DEBIAN/control"
  (cd "$stage" && find usr -type f -print0 | xargs -0 md5sum > DEBIAN/md5sums)
  dpkg-deb --root-owner-group -Zgzip --build "$stage" "$data/$1_$2_all.deb" >/dev/null
  rm -rf "$stage"
}
if [ ! -s "$data/small_2.0_all.deb" ]; then
  rm -rf "$data/small-tree"; mkdir -p "$data/small-tree"
  /usr/bin/python3 -c '
import os, sys
root = sys.argv[1]
for i in range(20000):
    folder = os.path.join(root, "d%02d" % (i // 200))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
        f.write((b"%05d " % i) * 170 + b"1234")
' "$data/small-tree"
  for v in 1.0 2.0; do
    make_package big "$v" "$data/tree"
    make_package small "$v" "$data/small-tree"
  done
  for p in big small; do ar p "$data/${p}_1.0_all.deb" data.tar.gz > "$data/$p-data.tar.gz"; done
fi
unpack_natively() { rm -rf "$data/native-x"; dpkg-deb -x "$1" "$data/native-x"; }
export PARCELRY_NATIVE_DPKG_BIG_SECONDS=$(best_of_three unpack_natively "$data/big_1.0_all.deb")
export PARCELRY_NATIVE_DPKG_SMALL_SECONDS=$(best_of_three unpack_natively "$data/small_1.0_all.deb")
rm -rf "$data/native-x"
echo "native dpkg-deb -x: big ${PARCELRY_NATIVE_DPKG_BIG_SECONDS} s, small ${PARCELRY_NATIVE_DPKG_SMALL_SECONDS} s"

scripts=$(dirname "$(realpath "$0")")
# The whole program's benchmarks make its (hidden) main window, which needs a display of its own.
. "$scripts/xvfb-display.sh"
if ! start_display 1280x1024x24; then
  echo "bench: Xvfb did not start" >&2
  exit 1
fi
# The prefix's processes go before the display they are connected to.
trap 'export WINEPREFIX="$build_dir/wine"; wineserver -k 2>/dev/null; wineserver -w; kill "$display_pid" 2>/dev/null' EXIT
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
