# Windows step: helpers of the steps after it, no library of its own.

# keep_source PACKAGE: the source archives of PACKAGE's version in the current
# apt lists (the one source_of unpacks), kept once in $cache/sources/PACKAGE
# for the build to put beside the installer: for what the installer ships as
# programs of their own (FFmpeg and what it links).
keep_source() {
  kept=$cache/sources/$1
  [ -f "$kept/.complete" ] && return 0
  rm -rf "$kept" && mkdir -p "$kept"
  # shellcheck disable=SC2086
  kept_version=$(apt-cache $apt_options showsrc "$1" | sed -n 's/^Version: //p' | head -n 1)
  # shellcheck disable=SC2086
  (cd "$kept" && apt-get $apt_options -q source --download-only "$1=$kept_version" >&2)
  touch "$kept/.complete"
}

# in_trixie COMMAND...: COMMAND (source_of, keep_source) with Debian 13's
# sources in place of Debian 12's, in an apt state of their own, for what
# Debian 12 has too old (FFmpeg) or no longer serves.
in_trixie() (
  apt_dir=$cache/apt-trixie
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
    >"$apt_dir/sources.list"
  apt_options="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=/dev/null
    -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
    -o Dir::State=$apt_dir/state -o Dir::State::Lists=$apt_dir/state/lists -o Dir::Cache=$apt_dir/cache
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root"
  lists_fetched=""
  "$@"
)
