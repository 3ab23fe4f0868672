# Windows step: the source archives of what gpgv.exe is built from, kept
# beside FFmpeg's for the build to put beside the installer (GnuPG is GPL).
for package in libgpg-error libgcrypt20 gnupg2; do
  keep_source "$package"
done
