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
# -Werror itself, not one warning made an error (-Werror=format-security).
werror() { grep -Eq -- '-Werror( |"|$)' "$1"; }
# A _FORTIFY_SOURCE level the caller's flags give (a distribution's, say).
given_fortify=$(grep -Eo -- '-D *_FORTIFY_SOURCE=[0-9]+' <<<"${CFLAGS:-} ${CXXFLAGS:-}" | tail -n 1 || true)
# No build type given is RelWithDebInfo (the top CMakeLists.txt).
for type in Release Debug default; do
  if [ "$type" = default ]; then commands=$(configure "$type"); else commands=$(configure "$type" -DCMAKE_BUILD_TYPE=$type); fi
  grep -q -- "-Wall -Wextra" "$commands" || fail "$type: warnings are not on"
  if werror "$commands"; then fail "$type: -Werror without TOVRIN_WERROR"; fi
done
grep -q -- "-O2 -g" "$work/default/compile_commands.json" || fail "default build type: not RelWithDebInfo"
# (One configure for both options, which are independent: it saves a configure.)
commands=$(configure werror -DTOVRIN_WERROR=ON -DTOVRIN_HARDENING=OFF)
grep -q -- "-Wall -Wextra -Werror" "$commands" || fail "TOVRIN_WERROR=ON: no -Werror"

for type in Release Debug; do
  grep -q -- "-fstack-protector-strong" "$work/$type/compile_commands.json" || fail "$type: no stack protector"
  grep -q -- "-z,now" "$work/$type/build.ninja" || fail "$type: not linked with -z now"
done
grep -Eq -- "-D_FORTIFY_SOURCE=[23]" "$work/Release/compile_commands.json" || fail "Release: no _FORTIFY_SOURCE"
if [ -z "$given_fortify" ] && grep -q -- "-D_FORTIFY_SOURCE" "$work/Debug/compile_commands.json"; then
  fail "Debug: _FORTIFY_SOURCE without the optimiser"
fi
# The protections the compiler has are on.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/Release/CMakeCache.txt")
for flag in -fstack-clash-protection -fcf-protection; do
  if "$compiler" -Werror "$flag" -fsyntax-only -x c++ /dev/null 2>/dev/null; then
    grep -q -- "$flag" "$work/Release/compile_commands.json" || fail "Release: no $flag, which $compiler has"
  fi
done
# Off, nothing is added to the caller's own flags.
for flag in -fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE; do
  if grep -q -- "$flag" "$commands" && ! grep -q -- "$flag" <<<"${CFLAGS:-} ${CXXFLAGS:-}"; then
    fail "TOVRIN_HARDENING=OFF: $flag remains"
  fi
done
if grep -q -- "-z,now" "$work/werror/build.ninja" && ! grep -q -- "-z,now" <<<"${LDFLAGS:-}"; then
  fail "TOVRIN_HARDENING=OFF: -z now remains"
fi

# A distribution's flags, as debhelper hands them to CMake (CPPFLAGS folded
# into CFLAGS and CXXFLAGS), with a stronger stack protector and fortify level
# than ours and a control-flow protection of its own choosing: each is kept,
# and ours of its kind, which would come later and win, is not added. Stack
# clash protection, which it leaves out, is still added.
distribution="-g -O2 -fstack-protector-all -fcf-protection=full -Wformat -Werror=format-security -D_FORTIFY_SOURCE=3"
commands=$(CFLAGS=$distribution CXXFLAGS=$distribution configure distribution -DCMAKE_BUILD_TYPE=Release)
if werror "$commands"; then fail "distribution's flags: -Werror without TOVRIN_WERROR"; fi
grep -q -- "-D_FORTIFY_SOURCE=3" "$commands" || fail "distribution's flags: _FORTIFY_SOURCE=3 is gone"
if grep -Eq -- "-U *_FORTIFY_SOURCE|-D *_FORTIFY_SOURCE=[012]" "$commands"; then
  fail "distribution's flags: _FORTIFY_SOURCE=3 is lowered or undone"
fi
grep -q -- "-fstack-protector-all" "$commands" || fail "distribution's flags: -fstack-protector-all is gone"
if grep -Eq -- "-f(no-)?stack-protector(-strong|-explicit)?[ \"]" "$commands"; then
  fail "distribution's flags: -fstack-protector-all is followed by another stack protector"
fi
if grep -Eq -- "-fcf-protection([ \"]|=(none|branch|return))" "$commands"; then
  fail "distribution's flags: -fcf-protection=full is followed by another control-flow protection"
fi
if "$compiler" -Werror -fstack-clash-protection -fsyntax-only -x c++ /dev/null 2>/dev/null; then
  grep -q -- "-fstack-clash-protection" "$commands" || fail "distribution's flags: no -fstack-clash-protection added"
fi
grep -q -- "-z,now" "$work/distribution/build.ninja" || fail "distribution's flags: not linked with -z now"
echo "ok: -Werror only with TOVRIN_WERROR=ON; hardening unless TOVRIN_HARDENING=OFF; a distribution's flags kept"
