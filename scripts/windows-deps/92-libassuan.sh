# Windows library step: libassuan, which GnuPG's configure requires (gpgv
# itself does not use it).
folder=$(source_of libassuan)
if ! built libassuan "$folder"; then
  echo "== libassuan"
  autotools_library libassuan "$folder" --with-libgpg-error-prefix="$prefix"
  mark_built libassuan "$folder"
fi
