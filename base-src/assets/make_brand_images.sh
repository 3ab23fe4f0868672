#!/bin/sh
# Draws Velkaro's brand images for Plumora: the splash logo, the front-end's
# brand image and the desktop icon. Run from anywhere; writes into the tree.
# Needs ImageMagick 6 and the DejaVu fonts (fonts-dejavu-core).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
convert=/usr/bin/convert
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# The mark: a plume of three leaves opening upwards from one stem, in the
# product's green over a teal shade.
mark() {  # size file; drawn on a 200 grid at four times that, then reduced
  "$convert" -size 800x800 gradient:'#34E08F-#0E8F8A' \
    \( -size 800x800 xc:none -fill white -stroke none -draw "affine 4,0,0,4,0,0 \
         path 'M 100,188 C 60,150 40,90 70,16 C 92,70 104,120 100,188 Z' \
         path 'M 100,188 C 100,130 120,70 176,34 C 168,96 142,150 100,188 Z' \
         path 'M 100,188 C 72,160 34,138 14,84 C 58,96 88,130 100,188 Z'" \) \
    -alpha off -compose CopyOpacity -composite \
    -filter Lanczos -resize "$1x$1" "$2"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mark 210 "$work/mark.png"

# Wordmark: the mark beside "VELKARO" in wide-spaced capitals.
"$convert" -size 1300x210 xc:none \
  "$work/mark.png" -geometry +0+0 -composite \
  -font "$font" -pointsize 118 -kerning 14 -fill white \
  -annotate +236+154 'VELKARO' \
  -trim +repage -bordercolor none -border 6 \
  -depth 8 -define png:color-type=6 "$root/assets/velkaro_logo.png"

mkdir -p "$root/static/brand"
"$convert" "$root/assets/velkaro_logo.png" -filter Lanczos -resize 360x \
  -depth 8 -define png:color-type=6 "$root/static/brand/velkaro_logo.png"

# Desktop icon: the mark on a rounded dark tile.
"$convert" -size 256x256 xc:none -fill '#090D13' -draw 'roundrectangle 8,8 247,247 48,48' \
  \( "$work/mark.png" -resize 176x176 \) -geometry +40+36 -composite \
  -depth 8 -define png:color-type=6 "$root/launcher/desktop/plumora.png"
