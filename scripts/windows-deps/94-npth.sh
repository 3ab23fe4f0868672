# Windows library step: nPth, which GnuPG's configure requires (gpgv itself
# does not use it).
folder=$(source_of npth)
if ! built npth "$folder"; then
  echo "== npth"
  autotools_library npth "$folder"
  mark_built npth "$folder"
fi
