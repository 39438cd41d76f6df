#!/usr/bin/env bash
# The demo: the program in command-line mode, under Wine, installing a package from the demo
# repository that the build laid out beside it (BUILD_DIR/demo). Its remote addresses point to
# 127.0.0.1, so nothing leaves the machine. The demo runs in a Wine prefix of its own, and each run
# starts from a clean program state. The result is the exit code of the install.
# Usage: scripts/run-demo.sh BUILD_DIR
set -uo pipefail
build_dir=$(realpath "$1")
demo="$build_dir/demo"
program="$demo/Parcelry.exe"
[ -f "$program" ] && [ -f "$demo/demo-repository/index.tar.gz" ] || {
  echo "demo: $program or its demo repository is missing" >&2
  exit 1
}
export WINEPREFIX="$build_dir/wine-demo"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "demo: creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# The prefix's background services start with the first program; they keep what they inherit open, so
# they get a file rather than this script's output.
wine cmd /c exit >"$demo/wine-start.log" 2>&1 </dev/null

# A clean program state: no database, cache, queue or preferences, no files of an earlier demo.
rm -rf "$WINEPREFIX/drive_c/ProgramData/Vorlex" "$WINEPREFIX/drive_c/Parcelry Demo"
wine reg delete 'HKLM\SOFTWARE\Vorlex' /f >/dev/null 2>&1

# The program's window exists (hidden) in command-line mode too: give it a display.
display_pid=
if [ -z "${DISPLAY:-}" ]; then
  . "$(dirname "$0")/xvfb-display.sh"
  start_display 1024x768x24 || { echo "demo: Xvfb did not start" >&2; exit 1; }
fi
cleanup() {
  wineserver -k 2>/dev/null
  [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null
}
trap cleanup EXIT

run() {
  echo
  echo "demo: Parcelry.exe $*"
  wine "$program" "$@" </dev/null
  local code=$?
  echo "demo: exit code $code"
  return $code
}

run -listAvailable
run -install alpha
result=$?
run -listInstalled
if [ -f "$WINEPREFIX/drive_c/Parcelry Demo/alpha/readme.txt" ]; then
  echo "demo: installed C:\\Parcelry Demo\\alpha\\readme.txt: $(cat "$WINEPREFIX/drive_c/Parcelry Demo/alpha/readme.txt")"
fi
exit $result
