# Windows step: yt-dlp's Debian source, unpacked for its licence text only:
# the installer ships that text, while the program itself is the yt-dlp.exe
# that the in-app update fetches. Debian 12's archives are gone from the
# mirrors; Debian 13's are the current release's.
in_trixie source_of yt-dlp >/dev/null
