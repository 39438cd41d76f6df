#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's private prefix.
# With PARCELRY_START_CHECK set (CTest sets it for the test programs), the program's main marks a file
# named by PARCELRY_STARTED_FILE: a program that ends without that mark never ran a test, and this
# script says so with Wine's exit status and Wine's own messages, instead of a silent failure.
build_dir=${PARCELRY_BUILD_DIR:-$(cd "$(dirname "$0")/../../build" && pwd)}
export WINEPREFIX="${WINEPREFIX:-$build_dir/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
# The locale of the run (PARCELRY_TEST_LOCALE, default C.UTF-8): Wine takes a program's language from the
# Unix locale, and the programs a test starts inherit it from the test's own process.
export LC_ALL="${PARCELRY_TEST_LOCALE:-C.UTF-8}" LANG="${PARCELRY_TEST_LOCALE:-C.UTF-8}" TZ=UTC

if [ -z "${PARCELRY_START_CHECK:-}" ] || [ ! -e "$WINEPREFIX/dosdevices/z:" ]; then
  exec wine "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/parcelry-run.XXXXXX") || exec wine "$@"
trap 'rm -rf "$work"' EXIT
# Z: is the prefix's drive for the Linux root.
export PARCELRY_STARTED_FILE="Z:$work/started"
unset PARCELRY_START_CHECK

# The program's output goes through files: a Wine process it leaves behind (a desktop or service
# process that inherited its handles) cannot hold the caller's pipe open after the program ended.
wine "$@" >"$work/stdout" 2>"$work/stderr"
status=$?
# A start that Wine itself failed (the program never reached main) is tried once more; a program that
# cannot start fails again and is reported below.
if [ ! -e "$work/started" ] && [ "$status" -ne 0 ]; then
  echo "wine-run: $(basename "$1") ended with status $status before reaching main; starting it once more." >&2
  cat "$work/stderr" >&2
  wine "$@" >"$work/stdout" 2>"$work/stderr"
  status=$?
fi
cat "$work/stdout"
cat "$work/stderr" >&2

if [ ! -e "$work/started" ]; then
  [ "$status" -ne 0 ] || status=125
  {
    echo "wine-run: $(basename "$1") did not start: it ended with status $status before reaching main."
    if [ -s "$work/stderr" ]; then
      echo "wine-run: Wine said:"
      sed 's/^/  /' "$work/stderr"
    else
      echo "wine-run: Wine printed nothing (WINEDEBUG=-all); prefix $WINEPREFIX"
    fi
  } >&2
fi
exit "$status"
