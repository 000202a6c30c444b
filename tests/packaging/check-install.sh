#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a packager gets:
# the program under bin/, the desktop entry and the AppStream metainfo (both
# validated by the desktop's own tools) and the icons at their sizes.
#   check-install.sh <build folder>
set -euo pipefail
build=$1
id=com.oskel.tovrin
prefix=$(mktemp -d -t tovrin-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/tovrin" ] || fail "no program at bin/tovrin"

entry=$prefix/share/applications/$id.desktop
[ -f "$entry" ] || fail "no desktop entry $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = Tovrin ] || fail "Name is '$(key Name)'"
[ -n "$(key Comment)" ] || fail "no Comment"
[ "$(key Exec)" = tovrin ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)'"
[ "$(key Categories)" = "Game;Utility;" ] || fail "Categories is '$(key Categories)'"
# The window's class is the identifier (the end-to-end tests read it off the window).
[ "$(key StartupWMClass)" = "$id" ] || fail "StartupWMClass is '$(key StartupWMClass)'"

metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refuses $metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo does not name the desktop entry"
version=$(sed -n 's/^project(tovrin VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo does not list release $version"

for size in 32 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || fail "no icon $icon"
  actual=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")
  [ "$actual" = "${size}x${size}" ] || fail "$icon is $actual"
done
echo "ok: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
