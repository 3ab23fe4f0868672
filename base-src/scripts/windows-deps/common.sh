# The shared steps of the Windows libraries' recipes, sourced by
# scripts/build-windows-deps.sh with cache, prefix and repo set.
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
# by this very recipe ($recipe: set per step by build-windows-deps.sh).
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

