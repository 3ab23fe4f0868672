# Windows library step: LAME, the MP3 encoder of FFmpeg's audio conversion.
# Its source archives are kept too (see keep_source), as FFmpeg's are: the
# installer ships both, and their source goes beside it.
folder=$(source_of lame)
keep_source lame
if ! built lame "$folder"; then
  echo "== lame"
  work=$cache/build/lame
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && "$folder/configure" --host=$host CC=$host-gcc-posix --prefix="$prefix" --disable-shared \
    --enable-static --disable-frontend --disable-decoder --disable-gtktest >/dev/null &&
    make -j"$jobs" >/dev/null && make install >/dev/null)
  mark_built lame "$folder"
fi
