#!/bin/sh
# Fetches the yt-dlp package of one Debian suite (such as bookworm-backports)
# and unpacks it below CACHE, with a private sources list and apt state: the
# machine's own sources and installed packages stay as they are. Prints the
# folder to put on PYTHONPATH, whose yt_dlp is that suite's.
# Usage: fetch-extractor.sh SUITE CACHE
set -eu
suite=$1
cache=$2
apt_dir=$cache/apt-$suite
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/debs"
: >"$apt_dir/status"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
  >"$apt_dir/sources.list"
set -- -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
  -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null \
  -o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status="$apt_dir/status" \
  -o Dir::Cache="$apt_dir" -o Dir::Cache::archives="$apt_dir/archives" -o Debug::NoLocking=1 \
  -o APT::Sandbox::User=root
apt-get "$@" -qq update >&2
version=$(apt-cache "$@" show yt-dlp | sed -n 's/^Version: //p' | head -n 1)
[ -n "$version" ] || { echo "no yt-dlp in $suite" >&2; exit 1; }
unpacked=$cache/yt-dlp-$version
if [ ! -d "$unpacked/usr/lib/python3/dist-packages/yt_dlp" ]; then
  (cd "$apt_dir/debs" && apt-get "$@" -qq download "yt-dlp=$version" >&2)
  rm -rf "$unpacked.new"
  dpkg -x "$apt_dir/debs/yt-dlp_$(echo "$version" | sed 's/^[0-9]*://')_all.deb" "$unpacked.new"
  rm -rf "$unpacked"
  mv "$unpacked.new" "$unpacked"
fi
echo "$unpacked/usr/lib/python3/dist-packages"
