#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a packager gets:
# the program under bin/, the desktop entry and the AppStream metainfo (both
# validated by the desktop's own tools), the icons at their sizes, and the
# licence with the notices of the packages compiled into the page.
#   check-install.sh <build folder>
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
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
# One main category, so menus list the program once.
categories=$(key Categories)
[[ ";$categories" == *";Game;"* ]] || fail "Categories '$categories' has no Game"
main=$(tr ';' '\n' <<<"$categories" | grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
[ "$main" = 1 ] || fail "Categories '$categories' names $main main categories"
# The window's class is the identifier (the end-to-end tests read it off the window).
[ "$(key StartupWMClass)" = "$id" ] || fail "StartupWMClass is '$(key StartupWMClass)'"

metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refuses $metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo does not name the desktop entry"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo names no project licence MIT"
grep -q '<metadata_license>CC0-1.0</metadata_license>' "$metainfo" || fail "metainfo's own licence is not CC0-1.0"
version=$(sed -n 's/^project(tovrin VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo does not list release $version"
# The homepage, the source repository and the bug tracker, as CMakeLists.txt sets them.
homepage=$(sed -n 's/^project(tovrin .*HOMEPAGE_URL \([^ ]*\) .*/\1/p' "$source/CMakeLists.txt")
repository=$(sed -n 's/^set(TOVRIN_REPOSITORY_URL \(.*\))$/\1/p' "$source/CMakeLists.txt")
tracker=$(sed -n 's/^set(TOVRIN_BUG_TRACKER_URL \(.*\))$/\1/p' "$source/CMakeLists.txt")
for url in "homepage:$homepage" "bugtracker:$tracker" "vcs-browser:$repository"; do
  [ -n "${url#*:}" ] || fail "CMakeLists.txt sets no ${url%%:*} address"
  grep -qF "<url type=\"${url%%:*}\">${url#*:}</url>" "$metainfo" || fail "metainfo does not give ${url%%:*} ${url#*:}"
done
grep -qF "git clone $repository.git" "$source/README.md" || fail "the README does not clone $repository.git"

for size in 32 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || fail "no icon $icon"
  actual=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")
  [ "$actual" = "${size}x${size}" ] || fail "$icon is $actual"
done
# The sources say their licence.
for file in "$source/data/$id.desktop" "$source/data/$id.metainfo.xml.in"; do
  grep -q 'SPDX-License-Identifier: ' "$file" || fail "no SPDX-License-Identifier in $file"
done

docs=$prefix/share/doc/tovrin
cmp -s "$docs/LICENSE" "$source/LICENSE" || fail "the licence is not installed as $docs/LICENSE"
grep -q '^MIT License$' "$source/LICENSE" || fail "LICENSE is not the MIT licence"
notices=$docs/third-party-notices.txt
[ -s "$notices" ] || fail "no notices of the page's packages at $notices"
# Every package the page depends on, at the version the lock file installs,
# with a licence and its text (the build reads the list off the bundle).
python3 - "$notices" "$source/ui/package.json" "$source/ui/package-lock.json" <<'PY' || fail "notices incomplete"
import json, re, sys
notices, manifest, lock = sys.argv[1:]
text = open(notices, encoding="utf-8").read()
sections = re.split(r"^-{79}\n", text, flags=re.M)[1:]
found = {}
for section in sections:
    head, licence, blank, *body = section.split("\n")
    name, version = head.rsplit(" ", 1)
    assert licence.startswith("License: ") and len(licence) > 9, f"{head}: no licence"
    assert len("\n".join(body).strip()) > 100, f"{head}: no licence text"
    found[name] = version
installed = json.load(open(lock))["packages"]
# The page's runtime packages, and Tailwind, whose base rules are in the style sheet.
expected = list(json.load(open(manifest))["dependencies"]) + ["tailwindcss"]
missing = [f"{n} {installed['node_modules/' + n]['version']}" for n in expected
           if found.get(n) != installed["node_modules/" + n]["version"]]
assert not missing, f"not listed: {', '.join(missing)}"
PY

echo "ok: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
