#!/usr/bin/env bash
# Fails, naming them, when a tracked C++ file differs from what clang-format makes of it.
# Usage: scripts/check-format.sh [SOURCE_DIR]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
unformatted=$(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
  xargs -0 -r -n 20 -P "$(nproc)" sh -c 'for f; do [ ! -f "$f" ] || clang-format --style=file "$f" | cmp -s - "$f" || echo "$f"; done' sh)
if [ -n "$unformatted" ]; then
  echo "check-format: these files differ from clang-format (run clang-format -i on them):"
  echo "$unformatted" | sort | sed 's/^/  /'
  exit 1
fi
echo "check-format: every C++ file is formatted"
