#!/bin/sh
# Installs the Debian 12 packages of the given lists (files beside this
# script, one package a line; packages.txt when none is named), only those
# that are missing; as root, or through sudo.
set -eu
here=$(dirname "$0")
[ "$#" -gt 0 ] || set -- packages.txt
# Names that installed packages provide count as present (a Node.js build
# that bundles npm provides npm and conflicts with Debian's).
provided=$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null | grep '^ii' | cut -d'|' -f2 |
  tr ',' '\n' | sed 's/(.*)//; s/ //g')
missing=""
for list in "$@"; do
  for package in $(cat "$here/$list"); do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
      *"install ok installed"*) continue ;;
    esac
    if printf '%s\n' "$provided" | grep -qx "$package"; then continue; fi
    case " $missing " in
      *" $package "*) continue ;;
    esac
    missing="$missing $package"
  done
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
