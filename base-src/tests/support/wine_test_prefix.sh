# Sourced by the tests that run Windows programs in a network namespace of
# their own. Under Wine the sockets are made by the Wine folder's server, so
# such a test needs a Wine folder, and so a server, of its own: that server
# starts in the test's namespace and ends with it.
#
# own_wine_prefix TEMPLATE WORK: a copy of the Wine folder TEMPLATE (which
# scripts/build-windows.sh has set to Wine's null display driver) in WORK,
# with a stand-in for the system browser that adds each address it gets to
# the file WORK/opened; the loopback interface up. WORK is removed on exit,
# after the Wine programs still running in the copy are ended.
own_wine_prefix() {
  own_work=$2
  trap 'WINEPREFIX="$own_work/wine" wineserver -k 2>/dev/null; rm -rf "$own_work"' EXIT
  cp -a "$1" "$own_work/wine"
  export WINEPREFIX="$own_work/wine" WINEDEBUG=-all DISPLAY=
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened"\n' "$own_work" >"$own_work/browser"
  chmod +x "$own_work/browser"
  # Written into the copy before its server starts, which reads it then.
  # winebrowser, which Wine's shell runs for an http address, starts the
  # first program of the Browsers list that it can.
  cat >>"$WINEPREFIX/user.reg" <<END

[Software\\\\Wine\\\\WineBrowser]
"Browsers"="$own_work/browser"
END
  ip link set lo up
}

# wait_for CONDITION: true once the shell command CONDITION is, within 60 s
# (Wine starts slowly on a loaded machine).
wait_for() {
  for _ in $(seq 1 300); do
    if eval "$1"; then return 0; fi
    sleep 0.2
  done
  return 1
}

# True when the service answers on its port.
service_answers() { curl -s -m 1 http://127.0.0.1:8765/api/health | grep -q '"ok":true'; }

# The number of addresses the stand-in browser has got.
opened_count() { if [ -f "$own_work/opened" ]; then wc -l <"$own_work/opened"; else echo 0; fi; }

# True once process PID has ended: gone, or a child not yet waited for.
has_ended() {
  ended_state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -z "$ended_state" ] || [ "$ended_state" = Z ]
}
