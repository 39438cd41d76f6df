#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages only.
# Idempotent: does nothing when everything is already in place.
# Usage: scripts/setup.sh BUILD_DIR
set -euo pipefail

build_dir=$(realpath -m "${1:-build}")
deps="$build_dir/deps"
prefix="$deps/prefix"
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev googletest
  wine wine64 xvfb xauth ninja-build cmake make
  dpkg-dev binutils tar gzip bzip2 nginx publicsuffix python3 iso-codes bc xz-utils zstd graphviz
  # The format check of the test command, and the host compiler of its AddressSanitizer test.
  clang-format g++
  # Fonts that make the tests' Wine prefix resemble Windows: Marlett (the split buttons' arrows), Calibri's
  # metrics, and a Chinese font with Latin letters.
  fonts-wine fonts-crosextra-carlito fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  [ "$(id -u)" = 0 ] || { echo "setup: run as root to install packages" >&2; exit 1; }
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source packages come through a private apt set-up, so the machine's own lists stay as they are.
private_apt() {
  local dir="$deps/apt"
  if [ ! -d "$dir/lists/partial" ]; then
    mkdir -p "$dir/lists/partial" "$dir/parts"
    : > "$dir/sources.list"
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      sed 's/^Types:.*/Types: deb-src/' "$f" > "$dir/parts/$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > "$dir/sources.list"
    fi
    apt-get -qq -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/parts" \
      -o Dir::State::Lists="$dir/lists" update
  fi
  echo -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/parts" -o Dir::State::Lists="$dir/lists"
}

# Fetches and unpacks source package $1 into $deps/src/$1, trying each listed version in turn.
fetch_source() {
  local name=$1 opts
  [ -d "$deps/src/$name" ] && return 0
  opts=$(private_apt)
  mkdir -p "$deps/download/$name"
  local versions
  versions=$(apt-cache $opts showsrc "$name" | sed -n 's/^Version: //p')
  for v in $versions; do
    if (cd "$deps/download/$name" && apt-get $opts source -qq --download-only "$name=$v" >/dev/null 2>&1); then
      local dsc
      dsc=$(ls "$deps/download/$name"/*.dsc | head -n 1)
      mkdir -p "$deps/src"
      (cd "$deps/src" && dpkg-source --no-check -x "$dsc" "$deps/src/$name" >/dev/null)
      return 0
    fi
    rm -f "$deps/download/$name"/*
  done
  echo "setup: no version of source package $name could be downloaded" >&2
  return 1
}

toolchain="$root/cmake/mingw-w64-x86_64.cmake"

build_bzip2() {
  [ -f "$prefix/lib/libbz2.a" ] && return 0
  echo "setup: building bzip2 for Windows"
  fetch_source bzip2
  local src="$deps/src/bzip2" obj="$deps/obj/bzip2"
  mkdir -p "$obj" "$prefix/lib" "$prefix/include"
  for c in blocksort huffman crctable randtable compress decompress bzlib; do
    x86_64-w64-mingw32-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 -c "$src/$c.c" -o "$obj/$c.o"
  done
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libbz2.a" "$obj"/*.o
  cp "$src/bzlib.h" "$prefix/include/"
}

build_cmake_source() {
  local name=$1 marker=$2; shift 2
  [ -f "$prefix/$marker" ] && return 0
  echo "setup: building $name for Windows"
  fetch_source "$name"
  local log="$deps/obj/$name.log"
  mkdir -p "$deps/obj"
  if ! { cmake -S "$deps/src/$name" -B "$deps/obj/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
           -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
         cmake --build "$deps/obj/$name" && cmake --install "$deps/obj/$name"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "setup: building $name failed (log: $log)" >&2
    exit 1
  fi
}

build_bzip2
build_cmake_source libpng1.6 lib/libpng16.a -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_TOOLS=OFF -DZLIB_ROOT=/usr/x86_64-w64-mingw32
build_cmake_source benchmark lib/libbenchmark.a -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
  -DGIT_VERSION=0.0.0 -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBUILD_SHARED_LIBS=OFF -DHAVE_STD_REGEX=ON
