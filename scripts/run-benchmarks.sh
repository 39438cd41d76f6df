#!/usr/bin/env bash
# Runs every benchmark program under Wine.
set -euo pipefail
build_dir=$(realpath "$1")
export PARCELRY_BUILD_DIR="$build_dir"
# The native anchors are built from the sources.
export PARCELRY_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
status=0
while read -r exe; do
  [ -n "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$(dirname "$0")/../tests/support/wine-run.sh" "$exe" || status=1
done < "$build_dir/benchmarks.txt"
exit $status
