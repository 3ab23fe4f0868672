#!/bin/sh
# The Windows build: its libraries built from Debian source packages with
# MinGW-w64 and the installer's FFmpeg fetched (once, into a cache folder),
# then this tree cross-built into the folder OUT, with a Wine folder of its
# own in which its tests run (cd OUT && ctest).
# Usage: scripts/build-windows.sh OUT
# PLUMORA_WINDOWS_CACHE names the cache folder; by default it is outside the
# clone ($XDG_CACHE_HOME/plumora/windows-deps), so that fresh clones on the
# same machine find the libraries built.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
cache=$(realpath -m "${PLUMORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/plumora/windows-deps}")
jobs=$(nproc)

"$repo/scripts/build-windows-deps.sh" "$cache" "$cache/prefix"
ffmpeg=$("$repo/scripts/fetch-windows-ffmpeg.sh" "$cache")

export PLUMORA_WINDOWS_PREFIX="$cache/prefix"
cmake -S "$repo" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DPLUMORA_BENCH=OFF -DPLUMORA_WINE_PREFIX="$out/wine" -DPLUMORA_WINDOWS_FFMPEG="$ffmpeg"
# The Wine folder is made before the build, whose test discovery runs the
# test programs; made by several at once it would be made twice.
if [ ! -f "$out/wine/system.reg" ]; then
  WINEPREFIX="$out/wine" WINEDEBUG=-all DISPLAY='' wineboot --init >/dev/null 2>&1
  # Windows without an X display, for the tests of the desktop program: Wine's
  # null display driver, read when the folder's server next starts.
  WINEPREFIX="$out/wine" WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  WINEPREFIX="$out/wine" wineserver -w
fi
cmake --build "$out" -j"$jobs"
