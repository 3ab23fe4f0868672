#!/bin/sh
# Every C++ file of the repository as .clang-format writes it: names the
# files clang-format would change, and fails when there is one.
set -eu
cd "$1"
changed=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
[ -z "$changed" ] && exit 0
echo "clang-format would change:" $changed >&2
exit 1
