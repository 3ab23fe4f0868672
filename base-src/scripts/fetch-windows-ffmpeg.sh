#!/bin/sh
# Fetches the FFmpeg that the Windows installer ships, from the npm registry:
# the package @ffmpeg-installer/win32-x64 holds one static ffmpeg.exe (FFmpeg
# N-92722-gf22fcd4483 of 2018-12-17, GPL v3 build). Pinned to one version,
# whose tarball must match the integrity hash the registry gave for it; the
# package's own scripts never run. Prints the path of ffmpeg.exe, unpacked
# once below CACHE.
# Usage: fetch-windows-ffmpeg.sh CACHE
set -eu
package=@ffmpeg-installer/win32-x64
version=4.1.0
integrity=sha512-Drt5u2vzDnIONf4ZEkKtFlbvwj6rI3kxw1Ck9fpudmtgaZIHD4ucsWB2lCZBXRxJgXR+2IMSti+4rtM4C4rXgg==
folder=$(realpath -m "$1")/ffmpeg-win32-x64-$version
if [ ! -f "$folder/ffmpeg.exe" ]; then
  rm -rf "$folder.new"
  mkdir -p "$folder.new"
  tarball=$(cd "$folder.new" && npm pack --ignore-scripts --silent "$package@$version")
  got=sha512-$(openssl dgst -sha512 -binary "$folder.new/$tarball" | base64 -w0)
  if [ "$got" != "$integrity" ]; then
    echo "$package@$version: integrity $got, expected $integrity" >&2
    exit 1
  fi
  tar -xzf "$folder.new/$tarball" -C "$folder.new" --strip-components=1 package/ffmpeg.exe
  rm "$folder.new/$tarball"
  rm -rf "$folder"
  mv "$folder.new" "$folder"
fi
echo "$folder/ffmpeg.exe"
