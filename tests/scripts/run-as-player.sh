#!/usr/bin/env bash
# scripts/run builds and starts the program as the user who runs it, in
# $TOVRIN_BUILD_DIR when that is set, and tells root that only root's
# processes will count; scripts/setup asks for sudo only to install missing
# Debian packages and runs npm as that user. The real scripts run in a copy of
# the tree whose setup, build, apt-get, dpkg-query, sudo and npm are stand-ins
# that write down who called them; a player is the user nobody.
#   run-as-player.sh <source folder>
set -euo pipefail
source=$1
work=$(mktemp -d -t tovrin-scripts.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
player=nobody
if [ "$(id -u)" -ne 0 ]; then player=""; fi  # not root: this user is the player, root's cases are left out

# as <user or ""> <command...>: runs the command as that user ("" = as this one).
as() {
  local user=$1
  shift
  if [ -n "$user" ]; then setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups "$@"; else "$@"; fi
}

stub() {  # <file> <body>: a shell script that logs its name, user and arguments to $LOG
  mkdir -p "$(dirname "$1")"
  printf '#!/usr/bin/env bash\necho "$(basename "$0") uid=$(id -u) $*" >>"$LOG"\n%s\n' "$2" >"$1"
  chmod 755 "$1"
}

# A tree with the real scripts/run and stand-ins for what it calls.
tree() {  # <folder>
  mkdir -p "$1/scripts"
  cp "$source/scripts/run" "$1/scripts/run"
  stub "$1/scripts/setup" ""
  stub "$1/scripts/build" 'program=${TOVRIN_BUILD_DIR:-build}/src/app/tovrin
mkdir -p "$(dirname "$program")"
printf "#!/bin/sh\necho \"tovrin uid=\$(id -u) \$*\" >>\"\$LOG\"\n" >"$program"
chmod 755 "$program"'
  chmod -R a+rwX "$1"
}

run_case() {  # <name> <user> <env...>: runs scripts/run; its output in $work/<name>.out, calls in $work/<name>.log
  local name=$1 user=$2
  shift 2
  tree "$work/$name"
  : >"$work/$name.log"
  chmod 666 "$work/$name.log"
  (cd "$work/$name" && as "$user" env LOG="$work/$name.log" DISPLAY=:99 DBUS_SESSION_BUS_ADDRESS=unix:path=/none \
    "$@" scripts/run --flag) >"$work/$name.out" 2>&1 || fail "$name: scripts/run failed: $(cat "$work/$name.out")"
}
uid_of() { if [ -n "$1" ]; then id -u "$1"; else id -u; fi; }

# The player: everything as the player, no word about root.
run_case player "$player"
uid=$(uid_of "$player")
diff <(printf 'setup uid=%s \nbuild uid=%s \ntovrin uid=%s --flag\n' "$uid" "$uid" "$uid") "$work/player.log" ||
  fail "the player's run called something else"
if grep -q root "$work/player.out"; then fail "the player was told about root: $(cat "$work/player.out")"; fi

# TOVRIN_BUILD_DIR: built there and started from there.
run_case build-dir "$player" TOVRIN_BUILD_DIR=elsewhere
grep -qx "tovrin uid=$uid --flag" "$work/build-dir.log" || fail "not started from TOVRIN_BUILD_DIR"
[ -x "$work/build-dir/elsewhere/src/app/tovrin" ] || fail "not built into TOVRIN_BUILD_DIR"

if [ "$(id -u)" -eq 0 ]; then
  run_case root ""
  grep -q "running as root: Tovrin will count only root's processes" "$work/root.out" ||
    fail "root was not told: $(cat "$work/root.out")"
  grep -qx "tovrin uid=0 --flag" "$work/root.log" || fail "root's run did not start the program"
fi

# scripts/setup: sudo only for missing packages, npm always as the user.
# The system's Node.js says the version in the tree's system-node-version; the
# npm registry's (npm install --global --prefix) the one in own-node-version.
setup_tree() {  # <folder> <missing package or "">
  mkdir -p "$1/scripts" "$1/ui" "$1/bin"
  cp "$source/scripts/setup" "$1/scripts/setup"
  cp "$source/ui/package.json" "$1/ui/package.json"
  echo '{}' >"$1/ui/package-lock.json"
  [ -f "$1/system-node-version" ] || echo v20.19.2 >"$1/system-node-version"
  [ -f "$1/own-node-version" ] || echo v20.19.5 >"$1/own-node-version"
  stub "$1/bin/dpkg-query" "[ \"\${@: -1}\" = \"$2\" ] && exit 1; echo 'install ok installed'"
  stub "$1/bin/apt-get" ""
  stub "$1/bin/sudo" '"$@"'
  stub "$1/bin/node" "cat '$1/system-node-version'"
  stub "$1/bin/npm" "if [ \"\$1\" = install ]; then
  mkdir -p \"\$4/bin\"
  printf '#!/bin/sh\\ncat $1/own-node-version\\n' >\"\$4/bin/node\"
  printf '#!/bin/sh\\necho \"own-npm uid=\$(id -u) \$*\" >>\"\$LOG\"\\nmkdir -p node_modules\\n' >\"\$4/bin/npm\"
  chmod 755 \"\$4/bin/node\" \"\$4/bin/npm\"
else mkdir -p node_modules; fi"
  chmod -R a+rwX "$1"
}
setup_case() {  # <name> <user> <missing package or ""> [tree, when not <name>'s]
  local name=$1 user=$2 tree=$work/${4:-$1}
  setup_tree "$tree" "$3"
  : >"$work/$name.log"
  chmod 666 "$work/$name.log"
  (cd "$tree" && as "$user" env LOG="$work/$name.log" PATH="$tree/bin:$PATH" scripts/setup) \
    >"$work/$name.out" 2>&1 || fail "$name: scripts/setup failed: $(cat "$work/$name.out")"
  grep -Ev '^(dpkg-query|node) ' "$work/$name.log" >"$work/$name.calls" || true
}
setup_case nothing-missing "$player" ""
diff <(echo "npm uid=$uid ci --no-audit --no-fund") "$work/nothing-missing.calls" ||
  fail "with nothing missing setup called more than npm as the user"
if [ -n "$player" ]; then
  # The stand-in sudo runs the command as the player: each apt-get must come through it.
  setup_case one-missing "$player" sway
  expected="sudo uid=$uid env DEBIAN_FRONTEND=noninteractive apt-get update
apt-get uid=$uid update
sudo uid=$uid env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends sway
apt-get uid=$uid install -y --no-install-recommends sway
npm uid=$uid ci --no-audit --no-fund"
  diff <(echo "$expected") "$work/one-missing.calls" || fail "a missing package was not installed through sudo"
fi
if [ "$(id -u)" -eq 0 ]; then
  setup_case root-missing "" sway
  diff <(printf 'apt-get uid=0 update\napt-get uid=0 install -y --no-install-recommends sway\nnpm uid=0 ci --no-audit --no-fund\n') \
    "$work/root-missing.calls" || fail "root installed otherwise than with apt-get itself"
fi

# The Node.js of the page's tools: the system's where it fits the range of
# engines in ui/package.json, else one from the npm registry in .cache/node;
# the page's packages are installed again whenever the Node.js changes.
oldest=$(sed -n 's/^ *"node": *"\([^"]*\)".*/\1/p' "$source/ui/package.json" | sed 's/ *||.*//')
tree=$work/node
mkdir -p "$tree"
echo v18.20.4 >"$tree/system-node-version"
own_install="npm uid=$uid install --global --prefix $tree/.cache/node.new --no-audit --no-fund node@$oldest npm@10"
# <case> <system Node.js> <own Node.js> <the calls it makes, one a line>
while IFS='|' read -r name system own calls; do
  echo "$system" >"$tree/system-node-version"
  echo "$own" >"$tree/own-node-version"
  setup_case "node-$name" "$player" "" node
  diff <(printf '%b' "${calls:+$calls\n}") "$work/node-$name.calls" || fail "node-$name: setup called otherwise"
done <<EOF2
too-old|v18.20.4|v20.19.5|$own_install\nown-npm uid=$uid ci --no-audit --no-fund
again|v18.20.4|v20.19.5|
own-changed|v18.20.4|v20.20.0|own-npm uid=$uid ci --no-audit --no-fund
own-too-old|v18.20.4|v19.9.0|$own_install\nown-npm uid=$uid ci --no-audit --no-fund
system-fits|v24.1.0|v20.19.5|npm uid=$uid ci --no-audit --no-fund
EOF2
[ ! -e "$tree/.cache/node" ] || fail "the Node.js of .cache/node stayed once the system's fits"
grep -q "the page's tools need Node.js .* the system has v18.20.4" "$work/node-too-old.out" ||
  fail "setup did not say why it installs a Node.js: $(cat "$work/node-too-old.out")"

echo "ok: scripts/run and scripts/setup act as the user who runs them"
