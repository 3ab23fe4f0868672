#!/bin/sh
# The Windows desktop program $1 under Wine, in a copy of the build's Wine
# folder $2 (see $3, the helper that makes it). Without Microsoft Edge (an
# msedge.exe in the working folder does not count) it serves the page, hands
# the page's address to the system browser, answers a second launch by
# opening the page again, and ends, service and all, when its window is
# closed. With Edge registered (the stand-in $4, which writes down its
# arguments) its window is Edge in app mode with a profile of its own, and it
# ends when that Edge ends.
set -eu
program=$1
edge=$4
. "$3"
work=$(mktemp -d)
own_wine_prefix "$2" "$work"
page=http://127.0.0.1:8765
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/cwd"
cp "$edge" "$work/cwd/msedge.exe"
cd "$work/cwd"
wine "$program" >/dev/null 2>&1 &
first=$!
wait_for service_answers || fail "the service did not answer"
curl -s -m 5 "$page/" | grep -qi "<html" || fail "no page served"
wait_for '[ "$(opened_count)" -ge 1 ]' || fail "the browser was not opened"
# Wine's shell writes the address in its canonical form, with the root's "/".
[ "$(cat "$work/opened")" = "$page/" ] || fail "the browser got: $(cat "$work/opened")"

# A second launch hands over to the running program and ends at once (a
# dialog that nobody closes here, when the running one does not answer).
timeout 60 wine "$program" >/dev/null 2>&1 || fail "the second launch ended with status $?"
wait_for '[ "$(opened_count)" -ge 2 ]' || fail "the second launch did not open the page again"
[ "$(sed -n 2p "$work/opened")" = "$page/" ] || fail "the second launch opened: $(sed -n 2p "$work/opened")"
! has_ended "$first" || fail "the running program ended at the second launch"
service_answers || fail "the service stopped at the second launch"

# Closing the window (WM_CLOSE, as its close button sends) ends the program.
# Only this test's programs run in its Wine folder.
wine taskkill /IM plumora.exe >/dev/null 2>&1
wait_for 'has_ended "$first"' || fail "the program did not end when its window closed"
status=0
wait "$first" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
! service_answers || fail "the service still answers after the program ended"
[ ! -e "$work/cwd/arguments.txt" ] || fail "the msedge.exe of the working folder was started"

# Edge registered under App Paths, in a folder of its own.
mkdir -p "$WINEPREFIX/drive_c/edge"
cp "$edge" "$WINEPREFIX/drive_c/edge/msedge.exe"
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe' /ve /d 'C:\edge\msedge.exe' /f \
  >/dev/null 2>&1
arguments=$WINEPREFIX/drive_c/edge/arguments.txt
opened_before=$(opened_count)
wine "$program" >/dev/null 2>&1 &
desktop=$!
wait_for service_answers || fail "the service did not answer with Edge"
wait_for '[ -f "$arguments" ] && grep -qx -- -- "$arguments"' || fail "Edge was not started"
grep -qx -- "--app=$page/" "$arguments" || fail "Edge is not in app mode at the page: $(cat "$arguments")"
profile='C:\users\'"$(id -un)"'\.velkaro\plumora\janela'
grep -qxF -- "--user-data-dir=$profile" "$arguments" || fail "Edge has no private profile: $(cat "$arguments")"
[ -d "$WINEPREFIX/drive_c/users/$(id -un)/.velkaro/plumora/janela" ] || fail "the profile folder was not made"
size=$(sed -n 's/^--window-size=\([0-9]*\),\([0-9]*\)$/\1 \2/p' "$arguments")
[ -n "$size" ] && [ "${size% *}" -gt 0 ] && [ "${size% *}" -le 1500 ] && [ "${size#* }" -le 930 ] ||
  fail "Edge's window size: $(cat "$arguments")"
[ "$(opened_count)" -eq "$opened_before" ] || fail "the browser was opened beside Edge"
# A second launch brings Edge's window forward: no other Edge, no browser.
timeout 60 wine "$program" >/dev/null 2>&1 || fail "the second launch with Edge ended with status $?"
[ "$(grep -cx -- -- "$arguments")" -eq 1 ] || fail "the second launch started Edge again"
[ "$(opened_count)" -eq "$opened_before" ] || fail "the second launch opened the browser"
! has_ended "$desktop" || fail "the program ended at the second launch with Edge"
# Edge's window closed (WM_CLOSE): Edge ends, and the program with it.
wine taskkill /IM msedge.exe >/dev/null 2>&1
wait_for 'has_ended "$desktop"' || fail "the program did not end when Edge ended"
status=0
wait "$desktop" || status=$?
[ "$status" -eq 0 ] || fail "the program with Edge ended with status $status"
! service_answers || fail "the service still answers after Edge ended"
echo "started, opened the page, handed over a second launch and ended with its window, in the browser and in Edge"
