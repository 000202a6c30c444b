#!/usr/bin/env bash
# Warnings stop the build only when TOVRIN_WERROR asks for it: a default
# configure (any build type) compiles without -Werror, TOVRIN_WERROR=ON with it.
#   check-werror.sh <source folder>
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
for type in Release Debug RelWithDebInfo; do
  commands=$(configure "$type" -DCMAKE_BUILD_TYPE=$type)
  grep -q -- "-Wall -Wextra" "$commands" || fail "$type: warnings are not on"
  if grep -q -- "-Werror" "$commands"; then fail "$type: -Werror without TOVRIN_WERROR"; fi
done
commands=$(configure default)
if grep -q -- "-Werror" "$commands"; then fail "default build type: -Werror without TOVRIN_WERROR"; fi
commands=$(configure werror -DTOVRIN_WERROR=ON)
grep -q -- "-Wall -Wextra -Werror" "$commands" || fail "TOVRIN_WERROR=ON: no -Werror"
echo "ok: -Werror only with TOVRIN_WERROR=ON"
