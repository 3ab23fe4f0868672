#!/bin/sh
# The Windows desktop program $1 under Wine, in a copy of the build's Wine
# folder $2 (see $3, the helper that makes it): it serves the page, hands the
# page's address to the system browser, answers a second launch by opening
# the page again, and ends, service and all, when its window is closed.
set -eu
program=$1
. "$3"
work=$(mktemp -d)
own_wine_prefix "$2" "$work"
page=http://127.0.0.1:8765
fail() { echo "FAIL: $*"; exit 1; }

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
echo "started, opened the page, handed over a second launch and ended with its window"
