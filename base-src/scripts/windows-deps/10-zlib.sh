# Windows library step: zlib.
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
