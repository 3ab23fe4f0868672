# Windows library step: libgcrypt, for gpgv.exe.
folder=$(source_of libgcrypt20)
if ! built libgcrypt20 "$folder"; then
  echo "== libgcrypt"
  # Without assembly: gpgv checks one small signed file, and the C code builds
  # the same way on every host.
  autotools_library libgcrypt20 "$folder" --with-libgpg-error-prefix="$prefix" --disable-asm \
    --disable-padlock-support
  mark_built libgcrypt20 "$folder"
fi
