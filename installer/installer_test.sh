#!/bin/sh
# Installs the Windows installer $1 silently into the Wine folder $2, runs the
# installed service from Program Files, and uninstalls it again silently.
set -eu
setup=$1
export WINEPREFIX=$2 WINEDEBUG=-all DISPLAY=
program_files="$WINEPREFIX/drive_c/Program Files/Plumora"
fail() { echo "FAIL: $*"; exit 1; }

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
# Only this program ends: other tests may use the same Wine folder.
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
