# Windows library step: cpp-httplib.
folder=$(source_of cpp-httplib)
if ! built cpp-httplib "$folder"; then
  echo "== cpp-httplib"
  # The split form: declarations in httplib.h, the code compiled once.
  work=$cache/build/cpp-httplib
  rm -rf "$work" && mkdir -p "$work"
  python3 "$folder/split.py" --out "$work" >/dev/null
  $host-g++-posix -std=c++17 -O2 -c "$work/httplib.cc" -I"$work" -o "$work/httplib.o"
  $host-ar rcs "$prefix/lib/libcpp-httplib.a" "$work/httplib.o"
  cp "$work/httplib.h" "$prefix/include/"
  write_pc cpp-httplib "-lcpp-httplib -lws2_32" 0.11.4 ""
  mark_built cpp-httplib "$folder"
fi
