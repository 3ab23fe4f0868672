#!/bin/sh
# Browser tests: installs the locked packages when any is missing or differs
# (this needs the npm registry, so it runs before the network is shut off),
# then runs the tests in a network namespace of their own, where port 8765
# is free.
set -eu
cd "$(dirname "$0")"
npm ls --silent >/dev/null 2>&1 || npm ci --no-audit --no-fund
exec unshare -n sh -c 'ip link set lo up && exec node --test --test-concurrency=1 tests/'
