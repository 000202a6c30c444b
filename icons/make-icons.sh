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

png() { convert "$master" -filter Lanczos -resize "$1x$1" -define png:color-type=6 "PNG32:$2"; }
png 32 32x32.png
png 128 128x128.png
png 256 128x128@2x.png
png 512 icon.png
# The tray image: 512 x 512 RGBA, compiled into the program.
png 512 tray.png
# The window icon: 32 x 32 raw RGBA pixels (4096 bytes), compiled in.
convert 32x32.png -depth 8 rgba:32x32.rgba
convert "$master" -define icon:auto-resize=256,128,64,48,32,16 icon.ico
# ICNS: a header and one PNG entry per size (ic07 128, ic08 256, ic09 512).
python3 - <<'PY'
import struct
entries = b""
for kind, name in ((b"ic07", "128x128.png"), (b"ic08", "128x128@2x.png"), (b"ic09", "icon.png")):
    data = open(name, "rb").read()
    entries += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(entries) + 8) + entries)
PY
