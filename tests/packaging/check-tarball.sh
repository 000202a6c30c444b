#!/usr/bin/env bash
# Builds the program as a distribution does, offline: from the source tarball
# of scripts/dist, unpacked with no ui/node_modules, with npm and node out of
# reach, as a Release build whose warnings are not errors. Configuring the
# unpacked tree without its built page must stop at once with a clear text.
# Then checks the install (check-install.sh) and the program's hardening
# (check-hardening.sh).
#   check-tarball.sh <folder> [built page]
# <folder> keeps the tarball, its unpacked tree (source/) and the build
# (build/), so a later run rebuilds only what changed. [built page] goes into
# the tarball instead of a page built anew (scripts/dist's TOVRIN_DIST_PAGE).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
mkdir -p "$1"
folder=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

tarball=$(TOVRIN_DIST_PAGE=${2:-} "$source/scripts/dist" "$folder")
rm -rf "$folder/source" "$folder/unpacked"
mkdir "$folder/unpacked"
tar -xzf "$tarball" -C "$folder/unpacked"
mv "$folder/unpacked/$(basename "$tarball" .tar.gz)" "$folder/source"
rmdir "$folder/unpacked"
tree=$folder/source
[ -f "$tree/ui/dist/index.html" ] || fail "the tarball holds no built page"
[ ! -e "$tree/ui/node_modules" ] || fail "the tarball holds ui/node_modules"

# npm and node that refuse, ahead of the real ones.
tools=$folder/no-npm
mkdir -p "$tools"
for tool in npm npx node; do
  printf '#!/bin/sh\necho "%s must not run in an offline build" >&2\nexit 1\n' "$tool" >"$tools/$tool"
  chmod +x "$tools/$tool"
done
export PATH=$tools:$PATH

# Without its built page the tree has nothing to compile in.
mv "$tree/ui/dist" "$folder/page"
log=$folder/configure-without-page.log
if cmake -S "$tree" -B "$folder/without-page" -G Ninja >"$log" 2>&1; then
  fail "configure succeeded with neither ui/node_modules nor a built page"
fi
grep -q "The page cannot be built: ui/node_modules is missing" "$log" || { cat "$log" >&2; fail "configure failed without the text"; }
rm -rf "$folder/without-page"
mv "$folder/page" "$tree/ui/dist"

cmake -S "$tree" -B "$folder/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_WERROR=OFF \
  -DTOVRIN_BUILD_TESTS=OFF -DTOVRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$folder/build" -j "$(nproc)"
"$here/check-install.sh" "$folder/build"
"$here/check-hardening.sh" "$folder/build/src/app/tovrin"
