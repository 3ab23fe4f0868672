#!/bin/sh
# Builds the libraries of the Windows build from Debian source packages with
# MinGW-w64, as static libraries installed into PREFIX. Sources come through
# a private apt setup in CACHE (the machine's own sources stay untouched).
# Each library is one step in scripts/windows-deps/, run in the order of their
# numbers and built once per source version and recipe: a step's recipe is
# the shared steps, itself and every step before it, so a changed step builds
# itself and the steps after it again, and a new last step builds only itself.
# Usage: scripts/build-windows-deps.sh CACHE PREFIX
set -eu
cache=$(realpath -m "$1")
prefix=$(realpath -m "$2")
repo=$(cd "$(dirname "$0")/.." && pwd)
steps=$repo/scripts/windows-deps
. "$steps/common.sh"

recipe=$(sha256sum "$steps/common.sh" | cut -d' ' -f1)
for step in "$steps"/[0-9]*.sh; do
  recipe=$( (echo "$recipe" && cat "$step") | sha256sum | cut -d' ' -f1)
  . "$step"
done
