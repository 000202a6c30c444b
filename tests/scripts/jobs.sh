#!/usr/bin/env bash
# scripts/build and scripts/test use one job per core, or as many as
# $TOVRIN_JOBS says, for the build (both builds of scripts/test) and for the
# tests; a value that is no number of jobs stops the build with a clear text.
# The real scripts run in a copy of the tree whose setup, cmake and ctest are
# stand-ins that write down how they were called.
#   jobs.sh <source folder>
set -euo pipefail
source=$1
work=$(mktemp -d -t tovrin-jobs.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source/scripts/build" "$source/scripts/test" "$work/tree/scripts/"
for tool in tree/scripts/setup bin/cmake bin/ctest; do
  printf '#!/usr/bin/env bash\necho "$(basename "$0") $*" >>"$LOG"\n' >"$work/$tool"
  chmod 755 "$work/$tool"
done
cores=$(nproc)
# <case> <TOVRIN_JOBS or "-" for unset> <the -j values, build then ctest then build>
while read -r name jobs expected; do
  log=$work/$name.log
  : >"$log"
  if [ "$jobs" = - ]; then unset TOVRIN_JOBS; else export TOVRIN_JOBS=$jobs; fi
  (cd "$work/tree" && PATH=$work/bin:$PATH LOG=$log scripts/test) >"$work/$name.out" 2>&1 ||
    fail "$name: scripts/test failed: $(cat "$work/$name.out")"
  actual=$(grep -Eo -- '(--build|ctest) .* -j [0-9]+' "$log" | grep -Eo '[0-9]+$' | tr '\n' ' ')
  [ "$actual" = "${expected//cores/$cores} " ] || fail "$name: -j $actual, not $expected: $(cat "$log")"
done <<'CASES'
default - cores cores cores
three 3 3 3 3
CASES
for jobs in 0 two -1; do
  status=0
  (cd "$work/tree" && PATH=$work/bin:$PATH LOG=/dev/null TOVRIN_JOBS=$jobs scripts/build) >"$work/bad.out" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "TOVRIN_JOBS=$jobs: scripts/build left with $status"
  grep -q "TOVRIN_JOBS must be a whole number of jobs" "$work/bad.out" || fail "TOVRIN_JOBS=$jobs: $(cat "$work/bad.out")"
done
echo "ok: one job per core, or TOVRIN_JOBS, for both builds and the tests"
