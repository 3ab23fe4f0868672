#!/bin/sh
# Installs the Windows installer $1 silently into a new Wine folder under
# $2, runs the installed service from Program Files, and uninstalls it again
# silently. The Wine folder, and every program left running in it, is gone
# at the end.
set -eu
setup=$1
mkdir -p "$2"
WINEPREFIX=$(mktemp -d "$2/installer-test.XXXXXX")
export WINEPREFIX WINEDEBUG=-all DISPLAY=
# wineserver -k ends the programs of this Wine folder only.
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
program_files="$WINEPREFIX/drive_c/Program Files/Plumora"
fail() { echo "FAIL: $*"; exit 1; }

wineboot --init >/dev/null 2>&1
wine "$setup" /S
for file in plumora-service.exe uninstall.exe templates/index.html static extension/manifest.json assets; do
  [ -e "$program_files/$file" ] || fail "not installed: $file"
done
[ -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Plumora.lnk" ] ||
  find "$WINEPREFIX/drive_c" -name Plumora.lnk | grep -q . || fail "no Start-menu entry"

# The installed service answers on 127.0.0.1 (this test runs in a network
# namespace of its own) and serves its page from the installed data folders.
ip link set lo up
wine "$program_files/plumora-service.exe" >/dev/null 2>&1 &
service=$!
answered=""
for _ in $(seq 1 100); do
  if curl -s -m 1 http://127.0.0.1:8765/api/health | grep -q '"ok":true'; then answered=yes; break; fi
  sleep 0.2
done
[ -n "$answered" ] || { kill "$service"; fail "the installed service did not answer"; }
curl -s -m 5 http://127.0.0.1:8765/ | grep -qi "<html" || fail "the installed service serves no page"
kill "$service"
wait "$service" 2>/dev/null || true

# The uninstaller copies itself aside and returns at once; its work is waited for.
wine "$program_files/uninstall.exe" /S
for _ in $(seq 1 100); do
  [ -e "$program_files" ] || break
  sleep 0.2
done
[ ! -e "$program_files" ] || fail "left behind: $(ls -R "$program_files" | head -5)"
echo "installed, ran and uninstalled"
