#!/bin/sh
# scripts/run.sh installs only what building and running need and builds only
# the two programs; scripts/test-all.sh installs the test toolchain as well.
# Both run on a copy of the scripts, with stand-ins for dpkg-query (nothing is
# installed), apt-get and cmake that record what they are asked.
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/run.sh" "$source_dir/scripts/test-all.sh" "$source_dir/scripts/install-packages.sh" \
  "$source_dir"/scripts/packages*.txt "$work/tree/scripts/"
log=$work/log
: > "$log"

printf '#!/bin/sh\nexit 1\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
cat > "$work/bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >> "$log"
EOF
# The build leaves stand-in programs; test-all stops at its first cmake call.
cat > "$work/bin/cmake" <<EOF
#!/bin/sh
echo "cmake \$*" >> "$log"
[ -n "\${STOP_AT_CMAKE:-}" ] && exit 1
case " \$* " in
  *" --build build-run "*)
    for program in plumora plumora-service; do
      printf '#!/bin/sh\\necho "ran %s" >> "$log"\\n' "\$program" > "build-run/\$program"
      chmod +x "build-run/\$program"
    done ;;
  *" -B build-run "*) mkdir -p build-run ;;
esac
EOF
chmod +x "$work/bin/"*

fail() { echo "FAIL: $*"; cat "$log"; exit 1; }
asked() { grep '^apt-get install' "$log" | sed 's/^apt-get install -y --no-install-recommends //' | tr ' ' '\n' | sort; }
listed() { cat "$@" | sort -u; }

(cd "$work/tree" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:/usr/bin:/bin" sh scripts/run.sh)
[ "$(asked)" = "$(listed "$work/tree/scripts/packages-run.txt")" ] || fail "run.sh installs exactly packages-run.txt"
for tool in libgtest-dev googletest libbenchmark-dev chromium clang-14 nodejs npm xvfb; do
  asked | grep -qx "$tool" && fail "run.sh installs the test tool $tool"
done
grep -q '^cmake -S \. -B build-run .*-DPLUMORA_TESTS=OFF -DPLUMORA_BENCH=OFF' "$log" || fail "configured without tests"
grep -q '^cmake --build build-run .*--target plumora plumora-service$' "$log" || fail "builds only the two programs"
grep -qx 'ran plumora-service' "$log" || fail "runs the service without a display"

: > "$log"
(cd "$work/tree" && STOP_AT_CMAKE=1 DISPLAY=:0 PATH="$work/bin:/usr/bin:/bin" sh scripts/test-all.sh) && fail "the stand-in cmake stops test-all"
[ "$(asked)" = "$(listed "$work/tree/scripts/packages-run.txt" "$work/tree/scripts/packages.txt")" ] ||
  fail "test-all.sh installs the run packages and the test toolchain"
echo "1 passed, 0 failed"
