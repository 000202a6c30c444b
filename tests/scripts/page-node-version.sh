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
wanted=$(sed -n 's/^ *"node": *"\([^"]*\)".*/\1/p' "$source/ui/package.json" | head -n 1)
[ -n "$wanted" ] || fail "ui/package.json names no Node.js in engines"

# try <name> [version]: npm ci --dry-run, on a Node.js of that version; its
# output in $work/<name>.out. npm up to 10 takes the version from its
# node-version setting, npm 11 only from the Node.js itself.
try() {
  local name=$1 version=${2:-} faked=()
  if [ -n "$version" ]; then
    echo "Object.defineProperty(process, 'version', { value: 'v$version' });" >"$work/node-$version.cjs"
    faked=(env NODE_OPTIONS="--require $work/node-$version.cjs")
    set -- --node-version="v$version"
  else
    set --
  fi
  (cd "$work" && "${faked[@]}" npm ci --dry-run --offline --ignore-scripts --no-audit --no-fund "$@") >"$work/$name.out" 2>&1
}
if try old 18.20.4; then
  fail "npm accepted the page's packages on Node.js 18: $(cat "$work/old.out")"
fi
grep -q "Unsupported engine" "$work/old.out" && grep -qF "Required: {\"node\":\"$wanted\"}" "$work/old.out" &&
  grep -qF 'v18.20.4' "$work/old.out" || fail "npm did not say which Node.js the page needs: $(cat "$work/old.out")"
try current || fail "npm refused the page's packages on $(node --version): $(cat "$work/current.out")"
# The range claims no Node.js that one of the packages refuses: the lowest of
# each of its alternatives is accepted.
for lowest in $(tr '|' '\n' <<<"$wanted" | tr -d ' ^>='); do
  try "node-$lowest" "$lowest" ||
    fail "engines in ui/package.json names $lowest, which a package refuses: $(grep -A3 notsup "$work/node-$lowest.out")"
done
echo "ok: npm stops on Node.js 18 and names $wanted; each of its lowest versions takes every package"
