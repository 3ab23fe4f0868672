# Windows library step: libksba, which GnuPG's configure requires (gpgv
# itself does not use it).
folder=$(source_of libksba)
if ! built libksba "$folder"; then
  echo "== libksba"
  autotools_library libksba "$folder" --with-libgpg-error-prefix="$prefix"
  mark_built libksba "$folder"
fi
