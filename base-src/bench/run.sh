#!/bin/sh
# Runs the service benchmark in a network namespace of its own (needs root),
# so that port 8765 is free and no other traffic is counted. Further
# arguments name the sections to run (see service_bench.cpp's main).
set -eu
build=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
exec unshare -n sh -c 'ip link set lo up && exec "$0"/service_bench "$0"/bench-scratch "$@"' "$build" "$@"
