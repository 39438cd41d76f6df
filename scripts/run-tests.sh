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

# Wine's own fonts (Marlett for the caption buttons and the split buttons' arrows, Tahoma for menus and
# boxes, ...) where Windows keeps its fonts: this Wine does not take them from its data folder, and drew
# DejaVu in their place. Copied before the first Wine process of the run, which lists the fonts.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
for wine_fonts in /usr/share/wine/fonts /usr/local/share/wine/fonts /opt/wine*/share/wine/fonts; do
  [ -f "$wine_fonts/marlett.ttf" ] || continue
  mkdir -p "$fonts"
  for font in "$wine_fonts"/*; do
    [ -e "$fonts/${font##*/}" ] || cp "$font" "$fonts/"
  done
  break
done

# A display for the tests that open windows, there before the first test starts.
. "$(dirname "$0")/xvfb-display.sh"
if ! start_display 1280x1024x24; then
  echo "tests: Xvfb did not start" >&2
  exit 1
fi

cleanup() {
  wineserver -k 2>/dev/null
  wineserver -w
  kill "$display_pid" 2>/dev/null
}
trap cleanup EXIT

# A server of an earlier run may still be shutting down.
wineserver -k 2>/dev/null
wineserver -w
wineserver -p
# The first Wine process starts the prefix's background services; start them here, so that they do not
# hold a test's output pipe open (they keep what they inherit open: the output goes to a file), and
# stop when the prefix cannot run a program at all.
start_log=$(mktemp)
if ! wine cmd /c exit >"$start_log" 2>&1 </dev/null; then
  echo "tests: Wine cannot start a program in $WINEPREFIX:" >&2
  cat "$start_log" >&2
  rm -f "$start_log"
  exit 1
fi
rm -f "$start_log"

# Windows draws Calibri; the prefix has Carlito, a font of Calibri's metrics, which Wine does not take for
# Calibri by itself.
if ! grep -q '^"Calibri"="Carlito"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Calibri /t REG_SZ /d Carlito /f >/dev/null 2>&1 </dev/null
fi
# Windows draws the characters a font lacks (Chinese in Calibri) with the fonts its SystemLink names for
# it; so does Wine, by the name of the font that draws, which for Calibri is Carlito here. The Chinese font
# is fonts-wqy-microhei's, known by its file name. (The links of Wine's own faces, Tahoma's among them,
# are Wine's: it writes them again at every change of code page.)
if ! grep -q '^"Carlito"=str(7):"wqy-microhei.ttc,WenQuanYi Micro Hei' "$WINEPREFIX/system.reg" 2>/dev/null; then
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Carlito \
    /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1 </dev/null
fi

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
