#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's private prefix.
build_dir=${PARCELRY_BUILD_DIR:-$(cd "$(dirname "$0")/../../build" && pwd)}
export WINEPREFIX="${WINEPREFIX:-$build_dir/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
exec wine "$@"
