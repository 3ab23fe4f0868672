#!/bin/sh
# Fetches the JavaScript runtime that the Windows installer ships beside the
# program, for yt-dlp's sites that need one: deno.exe of the npm package
# @deno/win32-x64 (Deno's own build), pinned to one version and its integrity
# hash. Prints the path of deno.exe, unpacked once below CACHE.
# Usage: fetch-windows-deno.sh CACHE
set -eu
version=2.9.6
exec "$(dirname "$0")/fetch-npm-file.sh" "$1" "deno-win32-x64-$version" @deno/win32-x64 "$version" \
  sha512-qRGnmVz/Ea6UWPht/S3xFRK17UZ/ls38DSVfgGB17fpASLxPkksqzWUI/BzL9YYoOknYzfc94mySGyInZu/JXw== deno.exe
