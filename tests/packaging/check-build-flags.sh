#!/usr/bin/env bash
# The compiler flags a configure chooses. Warnings stop the build only when
# TOVRIN_WERROR asks for it: a default configure (any build type) compiles
# without -Werror, TOVRIN_WERROR=ON with it. Hardening is on by default (the
# stack protector always, _FORTIFY_SOURCE where the optimiser runs, BIND_NOW
# on every link) and off with TOVRIN_HARDENING=OFF.
#   check-build-flags.sh <source folder>
set -euo pipefail
source=$1
work=$(mktemp -d -t tovrin-werror.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
configure() {  # <folder> <cmake options...>
  local dir=$work/$1
  shift
  cmake -S "$source" -B "$dir" -G Ninja -DTOVRIN_BUILD_BENCH=OFF "$@" >/dev/null
  [ -s "$dir/compile_commands.json" ] || fail "no compile commands in $dir"
  echo "$dir/compile_commands.json"
}
# No build type given is RelWithDebInfo (the top CMakeLists.txt).
for type in Release Debug default; do
  if [ "$type" = default ]; then commands=$(configure "$type"); else commands=$(configure "$type" -DCMAKE_BUILD_TYPE=$type); fi
  grep -q -- "-Wall -Wextra" "$commands" || fail "$type: warnings are not on"
  if grep -q -- "-Werror" "$commands"; then fail "$type: -Werror without TOVRIN_WERROR"; fi
done
grep -q -- "-O2 -g" "$work/default/compile_commands.json" || fail "default build type: not RelWithDebInfo"
# (One configure for both options, which are independent: it saves a configure.)
commands=$(configure werror -DTOVRIN_WERROR=ON -DTOVRIN_HARDENING=OFF)
grep -q -- "-Wall -Wextra -Werror" "$commands" || fail "TOVRIN_WERROR=ON: no -Werror"

for type in Release Debug; do
  grep -q -- "-fstack-protector-strong" "$work/$type/compile_commands.json" || fail "$type: no stack protector"
  grep -q -- "-z,now" "$work/$type/build.ninja" || fail "$type: not linked with -z now"
done
grep -q -- "-D_FORTIFY_SOURCE=2" "$work/Release/compile_commands.json" || fail "Release: no _FORTIFY_SOURCE"
if grep -q -- "-D_FORTIFY_SOURCE" "$work/Debug/compile_commands.json"; then fail "Debug: _FORTIFY_SOURCE without the optimiser"; fi
if grep -Eq -- "-fstack-protector|_FORTIFY_SOURCE" "$commands" || grep -q -- "-z,now" "$work/werror/build.ninja"; then
  fail "TOVRIN_HARDENING=OFF: hardening flags remain"
fi
echo "ok: -Werror only with TOVRIN_WERROR=ON; hardening unless TOVRIN_HARDENING=OFF"
