#!/usr/bin/env bash
# tests/e2e/run-e2e.sh leaves nothing in the temporary folder, whether its
# test passes or fails, and leaves with the test's own status: on Xvfb and, where
# sway is installed, on the headless Wayland desktop. The tests are
# stand-ins that only look at what the runner gives them.
#   e2e-runner-cleanup.sh <source folder>
set -euo pipefail
source=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d -t tovrin-runner-cleanup.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
# Under root sway runs as nobody, who must reach its folder in here.
chmod 755 "$tmp"
tests=$tmp/tests
scratch=$tmp/scratch
mkdir -p "$tests" "$scratch"
chmod 1777 "$scratch"
# A stand-in test: fails unless it has its work folder and a display, then
# leaves with the status it is named for.
stand_in() {  # <file> <status>
  cat >"$1" <<EOF
import { existsSync } from "node:fs";
const work = process.env.TOVRIN_E2E_WORK;
if (!work || !existsSync(work + "/data")) { console.error("no work folder"); process.exit(90); }
if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) { console.error("no display"); process.exit(91); }
process.exit($2);
EOF
}
stand_in "$tests/passes.e2e.mjs" 0
stand_in "$tests/fails.e2e.mjs" 7
cases=("passes.e2e.mjs:0" "fails.e2e.mjs:7")
if command -v sway >/dev/null; then
  stand_in "$tests/passes.wayland.e2e.mjs" 0
  cases+=("passes.wayland.e2e.mjs:0")
fi
for c in "${cases[@]}"; do
  file=${c%%:*} expected=${c#*:}
  status=0
  TMPDIR=$scratch TOVRIN_BIN=/bin/false TOVRIN_VERSION=0 TOVRIN_SOURCE_DIR=$source TOVRIN_SCREENSHOTS=$tmp/shots \
    "$source/tests/e2e/run-e2e.sh" "$tests/$file" >"$tmp/out" 2>&1 || status=$?
  [ "$status" = "$expected" ] || fail "$file: the runner left with $status, not $expected: $(cat "$tmp/out")"
  left=$(find "$scratch" -mindepth 1 -maxdepth 1)
  [ -z "$left" ] || fail "$file: the runner left $left"
done
echo "ok: the e2e runner leaves no temporary folder and keeps the test's status (${#cases[@]} runs)"
