#!/bin/sh
# Fetches the FFmpeg that the Windows installer ships, from the npm registry:
# the package @ffmpeg-installer/win32-x64 holds one static ffmpeg.exe (FFmpeg
# N-92722-gf22fcd4483 of 2018-12-17, GPL v3 build), pinned to one version and
# its integrity hash. Prints the path of ffmpeg.exe, unpacked once below CACHE.
# Usage: fetch-windows-ffmpeg.sh CACHE
set -eu
version=4.1.0
exec "$(dirname "$0")/fetch-npm-file.sh" "$1" "ffmpeg-win32-x64-$version" @ffmpeg-installer/win32-x64 "$version" \
  sha512-Drt5u2vzDnIONf4ZEkKtFlbvwj6rI3kxw1Ck9fpudmtgaZIHD4ucsWB2lCZBXRxJgXR+2IMSti+4rtM4C4rXgg== ffmpeg.exe
