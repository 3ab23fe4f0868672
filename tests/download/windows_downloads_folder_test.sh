#!/bin/sh
# plumora-service.exe $1 under Wine, in a copy of the build's Wine folder $2
# (see $3, the helper that makes it), with the user's Downloads folder moved
# elsewhere (as Explorer's Location tab moves it): the default download
# folder is Plumora inside the moved folder, made at start and named by
# /api/default-folders.
set -eu
service=$1
. "$3"
work=$(mktemp -d)
own_wine_prefix "$2" "$work"
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/Baixados"
moved="Z:$(printf '%s' "$work/Baixados" | tr / '\\')"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
  /v '{374DE290-123F-4565-9164-39C4925E467B}' /t REG_EXPAND_SZ /d "$moved" /f >/dev/null 2>&1 ||
  fail "the Downloads folder could not be moved"

wine "$service" >"$work/service.log" 2>&1 &
wait_for service_answers || fail "the service did not answer: $(cat "$work/service.log")"
[ -d "$work/Baixados/Plumora" ] || fail "no Plumora folder in the moved Downloads folder"
named=$(curl -s -m 5 http://127.0.0.1:8765/api/default-folders |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["default"])')
[ "$named" = "$moved\\Plumora" ] || fail "the default folder is $named"
echo "the default download folder follows the moved Downloads folder"
