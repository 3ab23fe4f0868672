#!/bin/sh
# The Windows programs under Wine while another program holds port 8765, in a
# copy of the build's Wine folder $3 (see $4, the helper that makes it): the
# desktop program $1 says why in a dialog, opens no page, and ends with status
# 1 once the dialog is closed; the service $2, started from a terminal, says
# why in Portuguese that the console shows as written, and ends with status 1.
set -eu
desktop=$1
service=$2
. "$4"
work=$(mktemp -d)
own_wine_prefix "$3" "$work"
fail() { echo "FAIL: $*"; exit 1; }

# The other program, with a page of its own.
mkdir "$work/other"
echo '<html><body>outro programa</body></html>' >"$work/other/index.html"
python3 -m http.server 8765 --bind 127.0.0.1 --directory "$work/other" >"$work/other.log" 2>&1 &
holder=$!
trap 'kill "$holder" 2>/dev/null; WINEPREFIX="$own_work/wine" wineserver -k 2>/dev/null; rm -rf "$own_work"' EXIT
wait_for 'curl -s -m 1 http://127.0.0.1:8765/ | grep -q outro' || fail "the other program did not start"

wine "$desktop" >/dev/null 2>"$work/desktop.err" &
program=$!
# The dialog's text goes to standard error too, just before the dialog opens.
wait_for 'grep -q "Não foi possível iniciar o Plumora." "$work/desktop.err"' || fail "no dialog: $(cat "$work/desktop.err")"
grep -q "A porta 8765 deste computador" "$work/desktop.err" || fail "the dialog gives no reason: $(cat "$work/desktop.err")"
sleep 2
! has_ended "$program" || fail "the program ended without waiting for its dialog to be closed"
[ "$(opened_count)" -eq 0 ] || fail "a page was opened: $(cat "$work/opened")"
# Closing the dialog (WM_CLOSE, as its close button sends) ends the program.
wine taskkill /IM plumora.exe >/dev/null 2>&1
wait_for 'has_ended "$program"' || fail "the program did not end when its dialog closed"
status=0
wait "$program" || status=$?
[ "$status" -eq 1 ] || fail "the program ended with status $status"
[ "$(opened_count)" -eq 0 ] || fail "a page was opened: $(cat "$work/opened")"

# From a terminal Wine gives the service a console; its code page is no UTF-8.
status=0
script -qec "wine '$service'" /dev/null >"$work/console" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the service ended with status $status"
# The console's own cursor moves out, the text in.
shown=$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console")
case "$shown" in
  *"nãofoipossíveliniciar"*|*"não foi possível iniciar"*) ;;
  *) fail "the console showed: $shown" ;;
esac
echo "the dialog said why and no page opened; the console showed the service's reason as written"
