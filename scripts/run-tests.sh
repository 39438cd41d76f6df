#!/usr/bin/env bash
# Runs every test under Wine: one private prefix, one wineserver kept alive for the run, one Xvfb display.
# Usage: scripts/run-tests.sh BUILD_DIR [ctest arguments]
set -uo pipefail
build_dir=$(realpath "$1"); shift
export PARCELRY_BUILD_DIR="$build_dir"
export WINEPREFIX="$build_dir/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "tests: creating the Wine prefix"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# A display for the tests that open windows.
display_number=$(( 90 + $$ % 400 ))
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"

# A server of an earlier run may still be shutting down.
wineserver -k 2>/dev/null
wineserver -w
wineserver -p
# The first Wine process starts the prefix's background services; start them here, so that they do not
# hold a test's output pipe open.
wine cmd /c exit >/dev/null 2>&1 </dev/null
cleanup() {
  wineserver -k 2>/dev/null
  wineserver -w
  kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
