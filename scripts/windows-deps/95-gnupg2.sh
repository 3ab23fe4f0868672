# Windows library step: gpgv.exe from GnuPG, the signature verifier the
# extractor update runs, shipped beside the programs. Only gpgv and the two
# libraries of GnuPG's own that it links are built; one static program, so
# that no DLL of the MinGW runtime or the libraries has to be found (the
# static libgpg-error needs Winsock, which its own link flags leave out).
folder=$(source_of gnupg2)
if ! built gnupg2 "$folder"; then
  echo "== gnupg2 (gpgv.exe)"
  work=$cache/build/gnupg2
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && "$folder/configure" --host=$host --prefix="$prefix" CC=$host-gcc-posix LDFLAGS=-static \
    LIBS=-lws2_32 \
    --with-libgpg-error-prefix="$prefix" --with-libgcrypt-prefix="$prefix" --with-libassuan-prefix="$prefix" \
    --with-ksba-prefix="$prefix" --with-npth-prefix="$prefix" --with-zlib="$prefix" \
    --disable-gpgsm --disable-scdaemon --disable-dirmngr --disable-doc --disable-gnutls --disable-ldap \
    --disable-sqlite --disable-ntbtls --disable-bzip2 --disable-card-support --disable-ccid-driver \
    --disable-photo-viewers --disable-wks-tools --disable-libdns --disable-nls --without-readline \
    >configure.log 2>&1) || { tail -n 40 "$work/configure.log" >&2; exit 1; }
  for part in common kbx regexp; do
    make -C "$work/$part" -j"$jobs" >"$work/make-$part.log" 2>&1 || { tail -n 40 "$work/make-$part.log" >&2; exit 1; }
  done
  make -C "$work/g10" -j"$jobs" gpgv.exe >"$work/make-g10.log" 2>&1 || { tail -n 40 "$work/make-g10.log" >&2; exit 1; }
  mkdir -p "$prefix/bin"
  $host-strip -o "$prefix/bin/gpgv.exe" "$work/g10/gpgv.exe"
  mark_built gnupg2 "$folder"
fi
