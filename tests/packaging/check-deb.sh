#!/usr/bin/env bash
# Builds a Debian package from the source tarball of scripts/dist as a
# distribution would: offline (npm and node out of reach), with the minimal
# debian/ beside this script (this test's own, not the project's packaging),
# the distribution's hardening flags and the updater left out, and with its
# test step on, as a buildd runs it (the build leaves the tests out, and
# `ninja test` finds none). Then:
# - the tarball is byte for byte the same when made twice, holds the built
#   page and no ui/node_modules, and its tree configured without the built
#   page stops at once with a clear text;
# - `cmake --install` of the package's build gives what check-install.sh
#   wants (desktop entry, metainfo, icons, licence, notices);
# - lintian reports no error on the source and the binary package, and no
#   no-manual-page; the fixture's upstream metadata and Homepage are the
#   addresses CMakeLists.txt gives the metainfo;
# - the packaged program is hardened (check-hardening.sh, hardening-check);
# - the packaged program answers --version, and on a virtual display its
#   tray has no "Check for updates…" and its page knows that updates come
#   with the system's packages (updates-from-system.e2e.mjs).
# Runs as root (CI) and as a user alike: the package needs no root to build.
#   check-deb.sh <folder> <built page>
# TOVRIN_DEB_JOBS: jobs of the build, default $TOVRIN_JOBS, else all cores.
# <folder> keeps the tarballs, the unpacked tree and the build's output;
# <built page> goes into the tarball (scripts/dist's TOVRIN_DIST_PAGE).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
mkdir -p "$1"
folder=$(cd "$1" && pwd)
page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-buildpackage dh lintian hardening-check; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs dpkg-dev, debhelper, lintian, devscripts)"
done

# Made twice, the tarball is the same.
rm -rf "$folder/again"
tarball=$(TOVRIN_DIST_PAGE=$page "$source/scripts/dist" "$folder" 2>/dev/null)
again=$(TOVRIN_DIST_PAGE=$page "$source/scripts/dist" "$folder/again" 2>/dev/null)
cmp "$tarball" "$again" || fail "scripts/dist made two different tarballs from one tree"
rm -rf "$folder/again"
listing=$(tar -tzf "$tarball")
for left_out in icons/icon.ico icons/icon.icns icons/tray.png ui/node_modules/; do
  if grep -q "^[^/]*/$left_out" <<<"$listing"; then fail "the tarball holds $left_out"; fi
done
grep -q '^[^/]*/ui/vendor-sources/preact-[0-9.]*\.tgz$' <<<"$listing" || fail "the tarball holds no sources of preact"

version=$(sed -n 's/^project(tovrin VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
released=$(sed -n 's/^set(TOVRIN_RELEASE_DATE \([0-9-]*\)).*/\1/p' "$source/CMakeLists.txt")
deb=$folder/deb
rm -rf "$deb"
mkdir -p "$deb"
cp "$tarball" "$deb/tovrin_$version.orig.tar.gz"
tar -xzf "$deb/tovrin_$version.orig.tar.gz" -C "$deb"
tree=$deb/tovrin-$version
[ -f "$tree/ui/dist/index.html" ] || fail "the tarball holds no built page"

# npm and node that refuse, ahead of the real ones.
tools=$folder/no-npm
mkdir -p "$tools"
for tool in npm npx node; do
  printf '#!/bin/sh\necho "%s must not run in an offline build" >&2\nexit 1\n' "$tool" >"$tools/$tool"
  chmod +x "$tools/$tool"
done

# Without its built page the tree has nothing to compile in.
mv "$tree/ui/dist" "$folder/page"
log=$folder/configure-without-page.log
if PATH=$tools:$PATH cmake -S "$tree" -B "$folder/without-page" -G Ninja >"$log" 2>&1; then
  fail "configure succeeded with neither ui/node_modules nor a built page"
fi
grep -q "The page cannot be built: ui/node_modules is missing" "$log" || { cat "$log" >&2; fail "configure failed without the text"; }
rm -rf "$folder/without-page"
mv "$folder/page" "$tree/ui/dist"

cp -R "$here/debian" "$tree/debian"
cat >"$tree/debian/changelog" <<EOF
tovrin ($version-1) unstable; urgency=medium

  * Packaging test build of $version.

 -- Tovrin packaging test <packaging-test@tovrin.example.org>  $(LC_ALL=C date -u -R -d "$released 12:00")
EOF

log=$folder/build.log
if ! (cd "$tree" && PATH=$tools:$PATH DEB_BUILD_OPTIONS="parallel=${TOVRIN_DEB_JOBS:-${TOVRIN_JOBS:-$(nproc)}}" \
  dpkg-buildpackage -us -uc >"$log" 2>&1); then
  tail -n 40 "$log" >&2
  fail "dpkg-buildpackage failed (the whole log: $log)"
fi
# The test step ran, and found no tests in a build without them.
grep -q "No tests were found" "$log" || { tail -n 40 "$log" >&2; fail "the package's build ran no test step"; }
changes=$deb/tovrin_${version}-1_$(dpkg --print-architecture).changes
[ -f "$changes" ] || fail "no $changes"
"$here/check-install.sh" "$tree/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)"

# The addresses a packager's files give are those of the metainfo (held to
# CMakeLists.txt by check-install.sh).
metainfo=$tree/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/data/com.oskel.tovrin.metainfo.xml
url() { sed -n "s|.*<url type=\"$1\">\(.*\)</url>.*|\1|p" "$metainfo"; }
repository=$(url vcs-browser) tracker=$(url bugtracker) homepage=$(url homepage)
expected="Bug-Database: $tracker
Bug-Submit: $tracker/new
Repository: $repository.git
Repository-Browse: $repository"
diff <(echo "$expected") "$here/debian/upstream/metadata" >&2 ||
  fail "debian/upstream/metadata differs from the metainfo's addresses (< expected)"
grep -qx "Homepage: $homepage" "$here/debian/control" || fail "debian/control's Homepage is not $homepage"

# lintian's own exit status follows its settings; its tags are read instead.
tags=$(lintian --no-cfg --display-level '>=pedantic' --tag-display-limit 0 "$changes" 2>&1 || true)
errors=$(grep -E '^E: ' <<<"$tags" || true)
[ -z "$errors" ] || fail "lintian reports errors:"$'\n'"$errors"
if grep -q 'no-manual-page' <<<"$tags"; then fail "lintian: $(grep 'no-manual-page' <<<"$tags")"; fi

package=$folder/package
rm -rf "$package"
dpkg-deb -x "$deb/tovrin_${version}-1_$(dpkg --print-architecture).deb" "$package"
program=$package/usr/bin/tovrin
[ -f "$package/usr/share/man/man1/tovrin.1.gz" ] || fail "the package has no man page"
"$here/check-hardening.sh" "$program"
[ "$(env -i "$program" --version)" = "Tovrin $version" ] || fail "the packaged program does not answer --version"
TOVRIN_BIN=$program TOVRIN_VERSION=$version TOVRIN_SOURCE_DIR=$source TOVRIN_SCREENSHOTS=$folder/screenshots \
  "$source/tests/e2e/run-e2e.sh" "$here/updates-from-system.e2e.mjs" || fail "the packaged program offers its own updates"
echo "ok: reproducible tarball; .deb without lintian errors (warnings: $(grep -c '^W: ' <<<"$tags" || true)); hardened"
