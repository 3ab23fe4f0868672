#!/bin/sh
# Fetches the JavaScript runtime that the Windows installer ships beside the
# program, for yt-dlp's sites that need one: deno.exe of the npm package
# @deno/win32-x64 (Deno's own build), pinned to one version and its integrity
# hash. Prints the path of deno.exe, unpacked once below CACHE. With
# `licence`, prints instead the path of Deno's licence text, which that
# package lacks: from the package deno of the same version (in a folder named
# deno-licence-<version>).
# Usage: fetch-windows-deno.sh CACHE [licence]
set -eu
version=2.9.6
if [ "${2:-}" = licence ]; then
  exec "$(dirname "$0")/fetch-npm-file.sh" "$1" "deno-licence-$version" deno "$version" \
    sha512-cr16GxYiUeH1juNvFTMOxt99V5QRVmANfy5UsZvE5hjC6P/o4Op/MBbRhLeBOL8WJpV6tr9hb+Kjb1MW0nEoVg== LICENSE
fi
exec "$(dirname "$0")/fetch-npm-file.sh" "$1" "deno-win32-x64-$version" @deno/win32-x64 "$version" \
  sha512-qRGnmVz/Ea6UWPht/S3xFRK17UZ/ls38DSVfgGB17fpASLxPkksqzWUI/BzL9YYoOknYzfc94mySGyInZu/JXw== deno.exe
