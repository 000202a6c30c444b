#!/usr/bin/env bash
# A distribution's configure with the updater left out (TOVRIN_UPDATER_GLUE=OFF)
# needs none of the updater's libraries: it succeeds where libcurl's
# development files are missing (pkg-config sees a copy of the system's .pc
# files without libcurl.pc), with the tests on as well, and nothing of the
# updater is configured.
#   check-without-updater.sh <source folder> <built page>
set -euo pipefail
source=$1
page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d -t tovrin-no-updater.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Every .pc file pkg-config finds, libcurl's left out. The first folder of
# pkg-config's search wins a name, so it is linked last.
pc=$work/pkgconfig
mkdir -p "$pc"
IFS=: read -ra folders <<<"$(pkg-config --variable pc_path pkg-config)"
for ((i = ${#folders[@]} - 1; i >= 0; i--)); do
  files=("${folders[i]}"/*.pc)
  [ -e "${files[0]}" ] && ln -sf "${files[@]}" "$pc/"
done
rm -f "$pc/libcurl.pc"
export PKG_CONFIG_LIBDIR=$pc PKG_CONFIG_PATH=
pkg-config --exists libsodium gtk+-3.0 webkit2gtk-4.1 || fail "the copy of the .pc files lacks more than libcurl"
if pkg-config --exists libcurl; then fail "pkg-config still finds libcurl"; fi

cmake -S "$source" -B "$work/off" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_BENCH=OFF \
  -DTOVRIN_PAGE_DIR="$page" -DTOVRIN_UPDATER_GLUE=OFF >"$work/off.log" 2>&1 || { cat "$work/off.log" >&2; fail "the configure without the updater needs what libcurl.pc gives"; }
grep -q "tests/updater left out" "$work/off.log" || fail "the updater's tests were configured: $(cat "$work/off.log")"
if grep -Eq "tovrin_updater|libcurl" "$work/off/build.ninja"; then
  fail "the build without the updater still builds it or links libcurl"
fi
echo "ok: without the updater, configured with no libcurl and nothing of the updater"
