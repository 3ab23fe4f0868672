#!/bin/sh
# Runs the service benchmark in a network namespace of its own (needs root),
# so that port 8765 is free and no other traffic is counted.
set -eu
build=${1:-build}
exec unshare -n sh -c 'ip link set lo up && exec "$0"/service_bench' "$(cd "$build" && pwd)"
