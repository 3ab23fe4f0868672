#!/bin/sh
# Installs the Windows installer $1 silently in a copy of the build's Wine
# folder $2 (see $3, the helper that makes it), runs the installed programs
# from Program Files, and uninstalls them again silently.
set -eu
setup=$1
. "$3"
work=$(mktemp -d)
own_wine_prefix "$2" "$work"
program_files="$WINEPREFIX/drive_c/Program Files/Plumora"
page=http://127.0.0.1:8765
fail() { echo "FAIL: $*"; exit 1; }
# A program started with `wine` here, ended by its process.
stop() {
  kill "$1"
  wait "$1" 2>/dev/null || true
}

wine "$setup" /S
for file in plumora.exe plumora-service.exe ffmpeg/ffmpeg.exe uninstall.exe templates/index.html static \
  extension/manifest.json assets/velkaro_logo.png; do
  [ -e "$program_files/$file" ] || fail "not installed: $file"
done
# Every user's Start menu, not only the installing account's.
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Plumora.lnk"
[ -e "$shortcut" ] || fail "no Start-menu entry for every user: $(find "$WINEPREFIX/drive_c" -name Plumora.lnk)"
grep -aqF 'C:\Program Files\Plumora\plumora.exe' "$shortcut" || fail "the Start-menu entry does not start plumora.exe"

# The shipped FFmpeg runs.
wine "$program_files/ffmpeg/ffmpeg.exe" -version 2>/dev/null | grep -q '^ffmpeg version' ||
  fail "the installed ffmpeg.exe does not run"

# The installed service answers on 127.0.0.1 (this test runs in a network
# namespace of its own), serves its page from the installed data folders and
# opens it in the browser.
wine "$program_files/plumora-service.exe" >/dev/null 2>&1 &
service=$!
wait_for service_answers || { stop "$service"; fail "the installed service did not answer"; }
curl -s -m 5 "$page/" | grep -qi "<html" || fail "the installed service serves no page"
wait_for '[ "$(opened_count)" -ge 1 ]' || fail "the installed service opened no browser"
stop "$service"

# The installed desktop program, started from another folder: its service
# finds the FFmpeg beside it, by the program's folder. An MP3 download then
# gets past the FFmpeg check to the extractor, which is not installed; with
# ffmpeg.exe moved away it stops at the check.
cd "$work"
opened_before=$(opened_count)
wine "$program_files/plumora.exe" >/dev/null 2>&1 &
desktop=$!
wait_for service_answers || { stop "$desktop"; fail "the installed desktop program's service did not answer"; }
mp3_download() {
  curl -s -m 30 -H 'Content-Type: application/json' -d '{"url":"https://www.youtube.com/watch?v=aaaaaaaaaaa","audio_only":true}' \
    "$page/api/social/download"
}
no_ffmpeg='FFmpeg não foi localizado'
found=$(mp3_download)
case $found in *'"ok":false'*) ;; *) fail "unexpected reply: $found" ;; esac
case $found in *"$no_ffmpeg"*) fail "the installed FFmpeg was not found: $found" ;; esac
mv "$program_files/ffmpeg/ffmpeg.exe" "$program_files/ffmpeg/away.exe"
missing=$(mp3_download)
mv "$program_files/ffmpeg/away.exe" "$program_files/ffmpeg/ffmpeg.exe"
case $missing in *"$no_ffmpeg"*) ;; *) fail "without ffmpeg.exe the reply was: $missing" ;; esac
wait_for '[ "$(opened_count)" -gt "$opened_before" ]' || fail "the installed desktop program opened no browser"
# Its window closed (WM_CLOSE); only this test's programs run in this Wine folder.
wine taskkill /IM plumora.exe >/dev/null 2>&1
wait_for 'has_ended "$desktop"' || fail "the installed desktop program did not end when its window closed"
wait "$desktop" || fail "the installed desktop program ended with status $?"

# The uninstaller copies itself aside and returns at once; its work is waited for.
wine "$program_files/uninstall.exe" /S
for _ in $(seq 1 100); do
  [ -e "$program_files" ] || break
  sleep 0.2
done
[ ! -e "$program_files" ] || fail "left behind: $(ls -R "$program_files" | head -5)"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is left behind"
echo "installed, ran and uninstalled"
