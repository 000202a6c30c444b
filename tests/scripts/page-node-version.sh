#!/usr/bin/env bash
# npm refuses the page's packages on a Node.js older than engines in
# ui/package.json names, and says which it needs; on the Node.js the build
# uses it accepts them. npm runs on the lock file, without network and
# without installing (--dry-run), in a copy of ui/'s package files; another
# Node.js is this one reporting another version to npm.
#   page-node-version.sh <source folder>
set -euo pipefail
source=$1
work=$(mktemp -d -t tovrin-node-version.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cp "$source/ui/package.json" "$source/ui/package-lock.json" "$source/ui/.npmrc" "$work/"
echo "Object.defineProperty(process, 'version', { value: 'v18.20.4' });" >"$work/old-node.cjs"
wanted=$(sed -n 's/^ *"node": *"\([^"]*\)".*/\1/p' "$source/ui/package.json" | head -n 1)
[ -n "$wanted" ] || fail "ui/package.json names no Node.js in engines"

try() {  # <name> <NODE_OPTIONS>: npm ci --dry-run; its output in $work/<name>.out
  (cd "$work" && NODE_OPTIONS=$2 npm ci --dry-run --offline --ignore-scripts --no-audit --no-fund) >"$work/$1.out" 2>&1
}
if try old "--require $work/old-node.cjs"; then
  fail "npm accepted the page's packages on Node.js 18: $(cat "$work/old.out")"
fi
grep -q "Unsupported engine" "$work/old.out" && grep -qF "Required: {\"node\":\"$wanted\"}" "$work/old.out" &&
  grep -qF 'v18.20.4' "$work/old.out" || fail "npm did not say which Node.js the page needs: $(cat "$work/old.out")"
try current "" || fail "npm refused the page's packages on $(node --version): $(cat "$work/current.out")"
# The range claims no Node.js that one of the packages refuses: the lowest of
# each of its alternatives is accepted.
for lowest in $(tr '|' '\n' <<<"$wanted" | tr -d ' ^>='); do
  echo "Object.defineProperty(process, 'version', { value: 'v$lowest' });" >"$work/node-$lowest.cjs"
  try "node-$lowest" "--require $work/node-$lowest.cjs" ||
    fail "engines in ui/package.json names $lowest, which a package refuses: $(grep -A3 notsup "$work/node-$lowest.out")"
done
echo "ok: npm stops on Node.js 18 and names $wanted; each of its lowest versions takes every package"
