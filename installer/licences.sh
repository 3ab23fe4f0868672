#!/bin/sh
# Gathers the licence texts of everything the installer ships into
# OUT/licencas/<component>/, from the Debian sources the Windows build was
# made from (and the MinGW runtime's Debian packages), and writes
# OUT/LEIA-ME.txt naming each component with its version and where its
# source is. The archives kept in CACHE/sources (FFmpeg, LAME, GnuPG) go to
# SOURCES, which goes beside the installer.
# DENO_LICENCE is Deno's licence text from its npm package, in a folder named
# deno-licence-<version> (scripts/fetch-windows-deno.sh).
# Usage: licences.sh CACHE OUT SOURCES PLUMORA_VERSION PLUMORA_LICENCE DENO_LICENCE
set -eu
cache=$1 out=$2 sources=$3 plumora_version=$4 plumora_licence=$5 deno_licence=$6
sources_name=$(basename "$sources")
rm -rf "$out" "$sources"
mkdir -p "$out/licencas" "$sources"
readme=$out/LEIA-ME.txt.new

line() { printf '%s\r\n' "$@" >>"$readme"; }

# The unpacked source folder of Debian package $1 in the cache.
source_folder() {
  found=""
  for candidate in "$cache/src/$1"-[0-9]*; do
    [ -d "$candidate" ] && found=$candidate
  done
  echo "$found"
}

# Where the source of Debian package $1, version $2, stays to be had.
snapshot_of() {
  echo "https://snapshot.debian.org/package/$1/$(echo "$2" | sed 's/:/%3A/; s/+/%2B/g')/"
}

# component TITLE FOLDER-NAME PACKAGE WHAT LICENCE FILE...: the licence files
# of Debian source package PACKAGE (paths inside its source) and its entry.
component() {
  title=$1 name=$2 package=$3 what=$4 licence=$5
  shift 5
  folder=$(source_folder "$package")
  [ -n "$folder" ] || { echo "licences.sh: no source of $package in $cache/src" >&2; exit 1; }
  version=$(dpkg-parsechangelog -l "$folder/debian/changelog" -S Version)
  mkdir -p "$out/licencas/$name"
  for file in "$@" debian/copyright; do
    cp "$folder/$file" "$out/licencas/$name/$(basename "$file")"
  done
  source_note="pacote-fonte \"$package\" $version do Debian, em $(snapshot_of "$package" "$version")"
  if [ -d "$cache/sources/$package" ]; then
    cp "$cache/sources/$package"/* "$sources/"
    source_note="$source_note ; os arquivos exatos desta compilação acompanham o instalador, na pasta \"$sources_name\""
  fi
  upstream=${version#*:}
  entry "$title ${upstream%-*}" "$what" "$licence" "$source_note" "$name"
}

entry() {
  line "$1" "  O que é: $2" "  Licença: $3 (pasta licencas\\$5)" "  Código-fonte: $4" ""
}

line "Plumora $plumora_version: componentes e licenças" ""
line "O Plumora é distribuído com os componentes abaixo. O texto da licença de cada um" \
  "está na pasta \"licencas\", numa subpasta com o nome do componente." ""

mkdir -p "$out/licencas/plumora"
cp "$plumora_licence" "$out/licencas/plumora/LICENCA.txt"
entry "Plumora $plumora_version" "o programa (plumora.exe e plumora-service.exe)" "Velkaro" \
  "com a Velkaro" plumora

component FFmpeg ffmpeg ffmpeg "ffmpeg\\ffmpeg.exe, que junta vídeo e áudio e converte para MP3" \
  "LGPL 2.1 ou posterior" LICENSE.md COPYING.LGPLv2.1
component LAME lame lame "o codificador de MP3, dentro de ffmpeg.exe" "LGPL 2 ou posterior" COPYING LICENSE
component yt-dlp yt-dlp yt-dlp "o extrator de mídias (yt-dlp.exe, baixado pelo próprio Plumora)" "Unlicense" LICENSE
# Deno comes built from the npm registry, its licence from the package deno.
deno_version=$(basename "$(dirname "$deno_licence")" | sed 's/^deno-licence-//')
mkdir -p "$out/licencas/deno"
cp "$deno_licence" "$out/licencas/deno/LICENSE"
entry "Deno $deno_version" "deno.exe, que o yt-dlp usa para executar JavaScript" "MIT" \
  "https://github.com/denoland/deno/tree/v$deno_version (pacote npm @deno/win32-x64 $deno_version)" deno

component libcurl curl curl "as requisições HTTP do serviço" "curl (MIT/X)" COPYING
component RE2 re2 re2 "as expressões regulares" "BSD de 3 cláusulas" LICENSE
component utf8proc utf8proc utf8proc "o tratamento de texto Unicode" "MIT" LICENSE.md
component simdjson simdjson simdjson "a leitura rápida de JSON" "Apache 2.0" LICENSE
component nlohmann/json nlohmann-json nlohmann-json3 "a leitura e escrita de JSON" "MIT" LICENSE.MIT
component cpp-httplib cpp-httplib cpp-httplib "o servidor HTTP local" "MIT" LICENSE
component zlib zlib zlib "a compressão, dentro de libcurl e de ffmpeg.exe" "zlib" LICENSE

component GnuPG gnupg gnupg2 "gpgv.exe, que confere as assinaturas das atualizações do extrator" \
  "GPL 3 ou posterior" COPYING
component Libgcrypt libgcrypt libgcrypt20 "a criptografia, dentro de gpgv.exe" "LGPL 2.1 ou posterior" COPYING.LIB LICENSES
component libgpg-error libgpg-error libgpg-error "os códigos de erro, dentro de gpgv.exe" "LGPL 2.1 ou posterior" COPYING.LIB

# The MinGW-w64 runtime (C runtime, winpthreads, libgcc and libstdc++) is
# linked into every program; its texts are the Debian packages' own.
mkdir -p "$out/licencas/mingw-w64"
runtime_note=""
for package in mingw-w64-x86-64-dev gcc-mingw-w64-base; do
  cp "/usr/share/doc/$package/copyright" "$out/licencas/mingw-w64/$package.copyright"
  source=$(dpkg-query -W -f '${source:Package} ${source:Version}' "$package")
  runtime_note="$runtime_note${runtime_note:+ ; }pacote-fonte \"${source% *}\" ${source#* } do Debian, em $(snapshot_of "${source% *}" "${source#* }")"
done
entry "Runtime do MinGW-w64 $(dpkg-query -W -f '${Version}' mingw-w64-x86-64-dev)" \
  "as bibliotecas de execução de C e C++ embutidas nos programas" \
  "ZPL 2.1, MIT e GPL 3 com a exceção de biblioteca de execução do GCC" "$runtime_note" mingw-w64

mv "$readme" "$out/LEIA-ME.txt"
