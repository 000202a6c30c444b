#!/usr/bin/env bash
# Draws the program icon (a red rounded square holding a white steering wheel)
# and writes every size the program and its packaging use. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

# 1024 px master: rounded square, wheel rim, hub and three spokes, a top marker.
convert -size 1024x1024 xc:none \
  -fill '#e63946' -draw 'roundrectangle 40,40 984,984 200,200' \
  -fill none -stroke white -strokewidth 84 -draw 'circle 512,532 512,202' \
  -stroke white -strokewidth 76 \
  -draw 'line 212,520 412,540' -draw 'line 812,520 612,540' -draw 'line 512,632 512,832' \
  -stroke none -fill white -draw 'circle 512,560 512,460' \
  -fill '#e63946' -draw 'circle 512,560 512,510' \
  -fill '#ffd166' -draw 'roundrectangle 482,168 542,258 14,14' \
  "$master"

# No time chunks, so the files only change when the drawing does.
png() { convert "$master" -filter Lanczos -resize "$1x$1" -define png:color-type=6 -define png:exclude-chunks=date,time +set date:create +set date:modify "PNG32:$2"; }
png 32 32x32.png
png 128 128x128.png
png 256 128x128@2x.png
# Also the tray image, compiled into the program.
png 512 icon.png
# The window icon: 32 x 32 raw RGBA pixels (4096 bytes), compiled in.
convert 32x32.png -depth 8 rgba:32x32.rgba
convert "$master" -define icon:auto-resize=256,128,64,48,32,16 icon.ico
be32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
entries=$(mktemp)
trap 'rm -f "$master" "$entries"' EXIT
for pair in ic07:128x128.png ic08:128x128@2x.png ic09:icon.png; do
  kind=${pair%%:*} file=${pair#*:}
  size=$(stat -c %s "$file")
  { printf '%s' "$kind"; printf "$(be32 $((size + 8)))"; cat "$file"; } >>"$entries"
done
{ printf 'icns'; printf "$(be32 $(($(stat -c %s "$entries") + 8)))"; cat "$entries"; } >icon.icns
