#!/bin/sh
# The Windows installer $1 (product version $4) in a copy of the build's Wine
# folder $2 (see $3, the helper that makes it): a silent per-user install
# without elevation, with its "Apps" entry, its licence texts and its FFmpeg
# (a real merge and MP3 conversion); the installed programs run; an upgrade
# and an uninstall while the program runs close it and keep the user's data;
# a machine-wide install where asked for.
set -eu
setup=$1 version=$4
. "$3"
work=$(mktemp -d)
own_wine_prefix "$2" "$work"
user=$(id -un)
profile="$WINEPREFIX/drive_c/users/$user"
installed="$profile/AppData/Local/Programs/Plumora"
installed_windows='C:\users\'"$user"'\AppData\Local\Programs\Plumora'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumora'
page=http://127.0.0.1:8765
fail() { echo "FAIL: $*"; exit 1; }
# A program started with `wine` here, ended by its process.
stop() {
  kill "$1"
  wait "$1" 2>/dev/null || true
}
# Value $2 of registry key $1, as `reg query` shows it.
registry_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# No elevation asked for: the installer's manifest runs it as its user.
grep -aq 'requestedExecutionLevel level="asInvoker"' "$setup" || fail "the installer asks for elevation"
wine "$setup" /S || fail "the install ended with status $?"
[ ! -e "$WINEPREFIX/drive_c/Program Files/Plumora" ] || fail "installed in Program Files for a per-user install"
[ -z "$(registry_value "HKLM\\$uninstall_key" DisplayName)" ] || fail "a machine-wide Apps entry for a per-user install"

# The program's own files and nothing else.
listing=$(cd "$installed" && ls | tr '\n' ' ')
[ "$listing" = "LEIA-ME.txt assets deno.exe extension ffmpeg gpgv.exe licencas plumora-service.exe plumora.exe static templates uninstall.exe " ] ||
  fail "installed: $listing"
for file in deno.exe gpgv.exe ffmpeg/ffmpeg.exe templates/index.html static/app.js extension/manifest.json assets/velkaro_logo.png; do
  [ -s "$installed/$file" ] || fail "not installed: $file"
done
strays=$(find "$installed" -name .keep -o -name '*.sh')
[ -z "$strays" ] || fail "installed besides the program's files: $strays"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Plumora.lnk"
[ -e "$shortcut" ] || fail "no Start-menu entry in the user's Start menu: $(find "$WINEPREFIX/drive_c" -name Plumora.lnk)"
grep -aqF "$installed_windows\\plumora.exe" "$shortcut" || fail "the Start-menu entry does not start plumora.exe"

# The "Apps" entry, for this user.
key="HKCU\\$uninstall_key"
for expected in "DisplayName=Plumora" "DisplayVersion=$version" "Publisher=Velkaro" \
  "DisplayIcon=\"$installed_windows\\plumora.exe\",0" "InstallLocation=$installed_windows" \
  "UninstallString=\"$installed_windows\\uninstall.exe\""; do
  got=$(registry_value "$key" "${expected%%=*}")
  [ "$got" = "${expected#*=}" ] || fail "Apps entry ${expected%%=*}: '$got', expected '${expected#*=}'"
done
size=$(($(registry_value "$key" EstimatedSize)))
actual=$(du -sk "$installed" | cut -f1)
[ "$size" -ge $((actual * 9 / 10)) ] && [ "$size" -le $((actual * 11 / 10)) ] ||
  fail "Apps entry EstimatedSize: $size KiB for $actual KiB installed"

# Every component's licence text, and LEIA-ME.txt naming each with its version.
for folder in plumora ffmpeg lame yt-dlp deno gnupg libgcrypt libgpg-error curl re2 utf8proc simdjson nlohmann-json \
  cpp-httplib zlib mingw-w64; do
  [ -n "$(find "$installed/licencas/$folder" -type f -size +0 2>/dev/null)" ] || fail "no licence text of $folder"
done
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$installed/licencas/ffmpeg/COPYING.LGPLv2.1" || fail "FFmpeg's licence text"
readme=$(tr -d '\r' <"$installed/LEIA-ME.txt")
for named in "Plumora $version" "FFmpeg 7.1" "LAME 3.100" yt-dlp Deno GnuPG Libgcrypt libgpg-error libcurl RE2 utf8proc simdjson nlohmann/json \
  cpp-httplib zlib "Runtime do MinGW-w64"; do
  printf '%s\n' "$readme" | grep -q "^$named" || fail "LEIA-ME.txt does not name $named"
done
printf '%s\n' "$readme" | grep -q 'Código-fonte: pacote-fonte "ffmpeg" .*plumora-setup-fontes' ||
  fail "LEIA-ME.txt does not say where FFmpeg's source is"
# The exact source archives beside the installer: each one the .dsc lists.
sources=$(dirname "$setup")/plumora-setup-fontes
for dsc in "$sources"/ffmpeg_*.dsc "$sources"/lame_*.dsc "$sources"/gnupg2_*.dsc "$sources"/libgcrypt20_*.dsc \
  "$sources"/libgpg-error_*.dsc; do
  [ -f "$dsc" ] || fail "no source package beside the installer: $dsc"
  sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p' "$dsc" >"$work/sums"
  [ -s "$work/sums" ] || fail "no checksums in $dsc"
  (cd "$sources" && sha256sum -c --quiet "$work/sums") || fail "the archives beside the installer do not match $dsc"
done

# The shipped FFmpeg is 7.1 and does what the downloads ask of it, with the
# arguments yt-dlp gives it: video and audio merged into MP4, audio made MP3.
ffmpeg="$installed/ffmpeg/ffmpeg.exe"
wine "$ffmpeg" -version 2>/dev/null | head -n 1 | grep -q '^ffmpeg version 7\.1' ||
  fail "the installed ffmpeg.exe: $(wine "$ffmpeg" -version 2>&1 | head -n 1)"
media=$work/media
mkdir "$media"
ffmpeg -v error -f lavfi -i testsrc=d=2:s=320x240:r=25 -c:v libx264 -pix_fmt yuv420p -an "$media/video.mp4"
ffmpeg -v error -f lavfi -i sine=d=2 -c:a aac "$media/audio.m4a"
ffmpeg -v error -f lavfi -i sine=d=2 -c:a libopus "$media/audio.webm"
(cd "$media" && wine "$ffmpeg" -y -loglevel error -i file:video.mp4 -i file:audio.m4a -c copy -map 0:v:0 -map 1:a:0 \
  -movflags +faststart file:merged.mp4 && wine "$ffmpeg" -y -loglevel error -i file:audio.webm -vn -acodec libmp3lame \
  -q:a 0 file:audio.mp3 && wine "$ffmpeg" -y -loglevel error -i file:audio.m4a -vn -acodec libmp3lame -q:a 0 \
  file:from-aac.mp3) 2>/dev/null || fail "the installed ffmpeg.exe could not merge or convert"
streams() { ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1" | tr '\n' ' '; }
[ "$(streams "$media/merged.mp4")" = "h264 aac " ] || fail "merged: $(streams "$media/merged.mp4")"
[ "$(streams "$media/audio.mp3")" = "mp3 " ] || fail "MP3 from Opus: $(streams "$media/audio.mp3")"
[ "$(streams "$media/from-aac.mp3")" = "mp3 " ] || fail "MP3 from AAC: $(streams "$media/from-aac.mp3")"
# So does the shipped signature verifier.
wine "$installed/gpgv.exe" --version 2>/dev/null | grep -q '^gpgv (GnuPG) ' || fail "the installed gpgv.exe does not run"

# The installed service answers on 127.0.0.1 (this test runs in a network
# namespace of its own), serves its page from the installed data folders and
# opens it in the browser.
wine "$installed/plumora-service.exe" >/dev/null 2>&1 &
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
wine "$installed/plumora.exe" >/dev/null 2>&1 &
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
mv "$ffmpeg" "$installed/ffmpeg/away.exe"
missing=$(mp3_download)
mv "$installed/ffmpeg/away.exe" "$ffmpeg"
case $missing in *"$no_ffmpeg"*) ;; *) fail "without ffmpeg.exe the reply was: $missing" ;; esac
wait_for '[ "$(opened_count)" -gt "$opened_before" ]' || fail "the installed desktop program opened no browser"

# An upgrade while it runs: the program is asked to close and closes, every
# file is the new install's (an old version's stray file goes), and the
# user's data (the downloaded extractor among it) stays as it was.
data="$profile/.velkaro/plumora"
mkdir -p "$data/extractor"
echo "downloaded extractor" >"$data/extractor/yt-dlp.exe"
echo "old page" >"$installed/static/older-version.js"
user_data_before=$(cd "$data" && find . -type f -exec sha256sum {} + | sort)
wine "$setup" /S || fail "the upgrade ended with status $?"
wait_for 'has_ended "$desktop"' || fail "the upgrade did not close the running program"
wait "$desktop" || fail "the program closed by the upgrade ended with status $?"
[ ! -e "$installed/static/older-version.js" ] || fail "the upgrade left an old file"
for file in plumora.exe plumora-service.exe; do
  cmp -s "$installed/$file" "$(dirname "$setup")/$file" || fail "the upgrade did not replace $file"
done
[ "$(cd "$data" && find . -type f -exec sha256sum {} + | sort)" = "$user_data_before" ] ||
  fail "the upgrade changed the user's data"

# An uninstall while it runs closes it and removes every installed file,
# the Apps entry and the Start-menu entry, and nothing of the user's.
wine "$installed/plumora.exe" >/dev/null 2>&1 &
desktop=$!
wait_for service_answers || { stop "$desktop"; fail "the upgraded desktop program's service did not answer"; }
downloads="$profile/Downloads/Plumora"
[ -d "$downloads" ] || fail "no download folder: $downloads"
echo "a download" >"$downloads/kept.mp4"
user_data_before=$(cd "$data" && find . -type f -exec sha256sum {} + | sort)
# The uninstaller copies itself aside and returns at once; its work is waited for.
wine "$installed/uninstall.exe" /S
wait_for 'has_ended "$desktop"' || fail "the uninstall did not close the running program; left: $(ls "$installed" 2>&1 | tr "\n" " ")"
wait "$desktop" || fail "the program closed by the uninstall ended with status $?"
wait_for '[ ! -e "$installed" ]' || fail "left behind: $(ls -R "$installed" | head -5)"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is left behind"
[ -z "$(registry_value "$key" DisplayName)" ] || fail "the Apps entry is left behind"
[ "$(cd "$data" && find . -type f -exec sha256sum {} + | sort)" = "$user_data_before" ] ||
  fail "the uninstall changed the user's data"
[ -f "$downloads/kept.mp4" ] || fail "the uninstall removed the user's downloads"

# For every user where asked, as an administrator (as Wine's user is).
wine "$setup" /S /ALLUSERS || fail "the machine-wide install ended with status $?"
machine="$WINEPREFIX/drive_c/Program Files/Plumora"
[ -f "$machine/plumora.exe" ] || fail "the machine-wide install is not in Program Files"
[ "$(registry_value "HKLM\\$uninstall_key" InstallLocation)" = 'C:\Program Files\Plumora' ] ||
  fail "no machine-wide Apps entry"
[ -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Plumora.lnk" ] ||
  fail "no Start-menu entry for every user"
wine "$machine/uninstall.exe" /S
wait_for '[ ! -e "$machine" ]' || fail "the machine-wide uninstall left: $(ls "$machine")"
[ -z "$(registry_value "HKLM\\$uninstall_key" DisplayName)" ] || fail "the machine-wide Apps entry is left behind"
echo "installed for the user and for every user, ran, upgraded and uninstalled"
