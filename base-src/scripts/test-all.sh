#!/bin/sh
# Builds and runs every test: the normal build (g++ 12), the tests that lean on
# yt-dlp again under the newer yt-dlp of bookworm-backports and trixie-backports
# (fetched from Debian into build/extractors), the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang 14), the tests
# labelled concurrency under ThreadSanitizer (clang 14), and a short run of
# each libFuzzer target, then the MinGW-w64 cross build (scripts/build-windows.sh)
# with its tests, its installer's test and the service's HTTP-level tests
# against plumora-service.exe, all under Wine. Exits non-zero on any failure.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh packages-run.txt packages.txt

jobs=$(nproc)
fuzz_seconds=${PLUMORA_FUZZ_SECONDS:-25}

# Tests that need a display find one here; no display is needed otherwise.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  export DISPLAY=:99
fi

echo "== g++ 12, RelWithDebInfo"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++-12 -DCMAKE_C_COMPILER=gcc-12 \
  -DPLUMORA_WINDOWS_BUILD=
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure --timeout 600)

# The tests labelled extractor once more under each newer packaged yt-dlp,
# which PYTHONPATH puts before Debian 12's own.
for suite in bookworm-backports trixie-backports; do
  site=$(scripts/fetch-extractor.sh "$suite" "$PWD/build/extractors")
  echo "== yt-dlp of $suite: $(PYTHONPATH=$site /usr/bin/python3 -c 'import yt_dlp.version as v; print(v.__version__)')"
  (cd build && PYTHONPATH=$site ctest -j"$jobs" --output-on-failure --timeout 600 -L extractor)
done

echo "== g++ 12, Debug, each subsystem's fixed values in one binary"
# Which of two same-named definitions the linker keeps differs by build
# type, so the test that links the whole service also runs unoptimised.
cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++-12 -DCMAKE_C_COMPILER=gcc-12 \
  -DPLUMORA_BENCH=OFF
cmake --build build-debug -j"$jobs" --target server_subsystem_values_test
(cd build-debug && ctest --output-on-failure -R '^SubsystemValues\.')

# A clang 14 tree in folder $1 with the sanitizers $2, and further options.
configure_clang() {
  dir=$1 sanitizers=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
    -DPLUMORA_SANITIZE="$sanitizers" -DPLUMORA_BENCH=OFF "$@"
}

echo "== clang 14, AddressSanitizer and UndefinedBehaviorSanitizer"
# The same tree builds the libFuzzer targets, so the libraries compile once
# with the sanitizers and the fuzzer's coverage.
configure_clang build-asan address,undefined -DPLUMORA_FUZZ=ON
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export NO_AT_BRIDGE=1
# Browser tests drive a real browser and take long; the normal tree runs them.
# The leak checker's own tracer crashes on WebKit's threads, so the test that
# loads WebKit into its own process runs without the leak check.
in_process_webkit=WebWindowOnScreen
(cd build-asan && ctest -j"$jobs" --output-on-failure --timeout 900 -LE browser -E "$in_process_webkit")
(cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ctest --output-on-failure --timeout 900 -R "$in_process_webkit")

echo "== clang 14, ThreadSanitizer, tests labelled concurrency"
# Only tests that start no Python: the embedded interpreter is not built for
# ThreadSanitizer and would report its own unsynchronised internals.
configure_clang build-tsan thread
cmake --build build-tsan -j"$jobs" --target pinterest_reanalysis_test pinterest_link_analysis_test collection_store_test progress_test
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
(cd build-tsan && ctest -j"$jobs" --output-on-failure --timeout 900 -L concurrency)

echo "== libFuzzer targets, ${fuzz_seconds} s each"
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target=build-asan/${name}_fuzz
  [ -x "$target" ] || { echo "no fuzz target for $corpus"; exit 1; }
  work=build-asan/corpus-$name
  mkdir -p "$work"
  "$target" -max_total_time="$fuzz_seconds" -max_len=8192 -timeout=10 -print_final_stats=1 "$work" "$corpus"
done
echo "== MinGW-w64 cross build, tests under Wine"
scripts/build-windows.sh build-windows
# On busy cores a Wine program now and then fails at its start, in 0.01 s
# and with no output, or hangs there (one test of 174 in each of two runs, a
# different one each time); such a test gets a second run, a hung one after
# 120 s (the longest, the installer's, takes about 12 s). One that fails
# twice fails.
(cd build-windows && ctest -j"$jobs" --output-on-failure --timeout 120 --repeat until-pass:2)
echo "== The service's HTTP-level tests against plumora-service.exe under Wine"
cmake -S . -B build -DPLUMORA_WINDOWS_BUILD="$PWD/build-windows" >/dev/null
(cd build && ctest -j"$jobs" --output-on-failure --timeout 600 -L windows)

echo "== every test passed"
