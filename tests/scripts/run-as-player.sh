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
setup_tree() {  # <folder> <missing package or "">
  mkdir -p "$1/scripts" "$1/ui" "$1/bin"
  cp "$source/scripts/setup" "$1/scripts/setup"
  echo '{}' >"$1/ui/package-lock.json"
  stub "$1/bin/dpkg-query" "[ \"\${@: -1}\" = \"$2\" ] && exit 1; echo 'install ok installed'"
  stub "$1/bin/apt-get" ""
  stub "$1/bin/sudo" '"$@"'
  stub "$1/bin/npm" 'mkdir -p node_modules'
  chmod -R a+rwX "$1"
}
setup_case() {  # <name> <user> <missing package or "">
  local name=$1 user=$2
  setup_tree "$work/$name" "$3"
  : >"$work/$name.log"
  chmod 666 "$work/$name.log"
  (cd "$work/$name" && as "$user" env LOG="$work/$name.log" PATH="$work/$name/bin:$PATH" scripts/setup) \
    >"$work/$name.out" 2>&1 || fail "$name: scripts/setup failed: $(cat "$work/$name.out")"
  grep -v '^dpkg-query ' "$work/$name.log" >"$work/$name.calls" || true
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
echo "ok: scripts/run and scripts/setup act as the user who runs them"
