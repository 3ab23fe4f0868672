#!/bin/sh
# Fresh machine to a running Plumora: installs what is missing, builds, runs.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++-12 -DCMAKE_C_COMPILER=gcc-12
cmake --build build -j"$(nproc)"
if [ -x build/plumora ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/plumora
fi
exec build/plumora-service
