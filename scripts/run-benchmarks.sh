#!/usr/bin/env bash
# Runs every benchmark program under Wine; a benchmark with a native anchor in bench-anchors/ (a script
# named after the program, given the program's JSON results) has the anchor run beside it.
set -euo pipefail
build_dir=$(realpath "$1")
export PARCELRY_BUILD_DIR="$build_dir"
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
