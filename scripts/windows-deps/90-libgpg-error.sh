# Windows library step: libgpg-error, the first of the libraries that gpgv.exe
# (the update's signature verifier, built in the last of these steps) needs.

# An Autotools library $1 from source folder $2, static, with further
# configure options; shared by the GnuPG steps after this one.
autotools_library() {
  name=$1 folder=$2
  shift 2
  work=$cache/build/$name
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && "$folder/configure" --host=$host --prefix="$prefix" --enable-static --disable-shared \
    --disable-doc --disable-nls CC=$host-gcc-posix "$@" >configure.log 2>&1) ||
    { tail -n 40 "$work/configure.log" "$work/config.log" >&2; return 1; }
  make -C "$work" -j"$jobs" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; return 1; }
  make -C "$work" install >>"$work/make.log" 2>&1
}

folder=$(source_of libgpg-error)
if ! built libgpg-error "$folder"; then
  echo "== libgpg-error"
  # gpg-error-config too, which the configure scripts of 2022 still look for.
  autotools_library libgpg-error "$folder" --disable-tests --disable-languages --enable-install-gpg-error-config
  mark_built libgpg-error "$folder"
fi
