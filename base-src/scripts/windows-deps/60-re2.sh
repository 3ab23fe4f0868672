# Windows library step: re2.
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
