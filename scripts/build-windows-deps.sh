#!/bin/sh
# Builds the libraries of the Windows build from Debian 12's source packages
# with MinGW-w64, as static libraries installed into PREFIX. Sources come
# through a private apt setup in CACHE (the machine's own sources stay
# untouched); each library is built once per source version.
# Usage: scripts/build-windows-deps.sh CACHE PREFIX
set -eu
cache=$(realpath -m "$1")
prefix=$(realpath -m "$2")
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
host=x86_64-w64-mingw32
toolchain=$repo/cmake/mingw-w64.cmake
export PLUMORA_WINDOWS_PREFIX="$prefix"
mkdir -p "$cache" "$prefix"

apt_dir=$cache/apt
apt_options="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=/dev/null
  -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
  -o Dir::State=$apt_dir/state -o Dir::State::Lists=$apt_dir/state/lists -o Dir::Cache=$apt_dir/cache
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root"
mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
  >"$apt_dir/sources.list"
lists_fetched=""

# Unpacks source package $1 into $cache/src and prints its folder.
source_of() {
  if [ -z "$lists_fetched" ]; then
    # shellcheck disable=SC2086
    apt-get $apt_options -q update >&2
    lists_fetched=yes
  fi
  mkdir -p "$cache/src"
  # shellcheck disable=SC2086
  version=$(apt-cache $apt_options showsrc "$1" | sed -n 's/^Version: //p' | head -n 1)
  # Without the epoch: make cannot take a ':' in a path.
  folder=$cache/src/$1-${version#*:}
  if [ ! -d "$folder" ]; then
    work=$cache/src/download-$1
    rm -rf "$work" && mkdir -p "$work"
    # shellcheck disable=SC2086
    (cd "$work" && apt-get $apt_options -q source --download-only "$1=$version" >&2 &&
      dpkg-source --no-check -x ./*.dsc unpacked >&2)
    mv "$work/unpacked" "$folder"
    rm -rf "$work"
  fi
  echo "$folder"
}

# True when library $1 from source folder $2 is already in the prefix, built
# by this very script (a changed recipe builds everything again).
recipe=$(sha256sum "$0" | cut -d' ' -f1)
built() { [ "$(cat "$prefix/.built-$1" 2>/dev/null)" = "$2 $recipe" ]; }
mark_built() { echo "$2 $recipe" >"$prefix/.built-$1"; }

# A CMake project in folder $2 for library $1, with further options.
cmake_library() {
  name=$1 folder=$2
  shift 2
  cmake -S "$folder" -B "$cache/build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$cache/build/$name" -j"$jobs" >/dev/null
  cmake --install "$cache/build/$name" >/dev/null
}

# Source package $1, shown as $2: a CMake library with no steps of its own,
# built with the further options, once per source version.
plain_cmake_library() {
  package=$1 title=$2
  shift 2
  folder=$(source_of "$package")
  built "$package" "$folder" && return 0
  echo "== $title"
  cmake_library "$package" "$folder" "$@"
  mark_built "$package" "$folder"
}

# A pkg-config file for library $1 with link flags $2.
write_pc() {
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
Name: $1
Description: $1 built for Windows
Version: $3
Cflags: -I\${prefix}/include $4
Libs: -L\${prefix}/lib $2
PC
}

folder=$(source_of zlib)
if ! built zlib "$folder"; then
  echo "== zlib"
  # Its own Windows build files are not in the Debian source; the library is
  # its C files.
  work=$cache/build/zlib
  rm -rf "$work" && mkdir -p "$work" "$prefix/lib" "$prefix/include"
  cp "$folder/zconf.h.in" "$work/zconf.h"
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil; do
    $host-gcc-posix -O2 -I"$work" -c "$folder/$file.c" -o "$work/$file.o"
  done
  $host-ar rcs "$prefix/lib/libz.a" "$work"/*.o
  cp "$folder/zlib.h" "$work/zconf.h" "$prefix/include/"
  mark_built zlib "$folder"
fi

plain_cmake_library nlohmann-json3 nlohmann-json -DJSON_BuildTests=OFF

plain_cmake_library googletest googletest -Dgtest_disable_pthreads=OFF

plain_cmake_library utf8proc utf8proc

plain_cmake_library simdjson simdjson -DSIMDJSON_DEVELOPER_MODE=OFF

folder=$(source_of re2)
if ! built re2 "$folder"; then
  echo "== re2"
  # The Debian source drops the generated tables; they are made again from
  # the system's Unicode data, as Debian's own build does.
  (cd "$folder" && make REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc >/dev/null)
  cmake_library re2 "$folder" -DRE2_BUILD_TESTING=OFF
  write_pc re2 "-lre2" 9 ""
  mark_built re2 "$folder"
fi

folder=$(source_of cpp-httplib)
if ! built cpp-httplib "$folder"; then
  echo "== cpp-httplib"
  # The split form: declarations in httplib.h, the code compiled once.
  work=$cache/build/cpp-httplib
  rm -rf "$work" && mkdir -p "$work"
  python3 "$folder/split.py" --out "$work" >/dev/null
  $host-g++-posix -std=c++17 -O2 -c "$work/httplib.cc" -I"$work" -o "$work/httplib.o"
  $host-ar rcs "$prefix/lib/libcpp-httplib.a" "$work/httplib.o"
  cp "$work/httplib.h" "$prefix/include/"
  write_pc cpp-httplib "-lcpp-httplib -lws2_32" 0.11.4 ""
  mark_built cpp-httplib "$folder"
fi

folder=$(source_of curl)
if ! built curl "$folder"; then
  echo "== curl (Schannel)"
  cmake_library curl "$folder" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF
  mark_built curl "$folder"
fi
