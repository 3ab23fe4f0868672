#!/bin/sh
# Fresh machine to a running Plumora: installs only what building and running
# need, builds only the two programs (in build-run/, no tests), runs one.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh packages-run.txt
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++-12 -DCMAKE_C_COMPILER=gcc-12 \
  -DPLUMORA_TESTS=OFF -DPLUMORA_BENCH=OFF
cmake --build build-run -j"$(nproc)" --target plumora plumora-service
if [ -x build-run/plumora ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build-run/plumora
fi
exec build-run/plumora-service
