#!/usr/bin/env bash
# scripts/run stopped by a signal ends what it started: the real program, the
# virtual display and the private bus around it, and the data folder is free
# after. Once by kill of its pid, once by Ctrl+C (SIGINT to its whole process
# group, as a terminal sends it). The real scripts/run runs in a copy of the
# tree whose setup and build are stand-ins that put the built program in place.
#   run-stopped.sh <source folder> <the program>
set -euo pipefail
source=$1
program=$2
work=$(mktemp -d -t tovrin-run-stopped.XXXXXX)
sessions=()
cleanup() {  # what a failed case left behind: every process of the sessions it began
  local session
  for session in "${sessions[@]}"; do
    # shellcheck disable=SC2046
    kill -KILL $(ps -o pid= -s "$session") 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
# A failed case shows what its scripts/run and the program printed.
run_out=
fail() {
  echo "FAIL: $*" >&2
  if [ -n "$run_out" ] && [ -f "$run_out" ]; then echo "--- what scripts/run printed:" >&2; cat "$run_out" >&2; fi
  exit 1
}

mkdir -p "$work/tree/scripts" "$work/tree/build/src/app"
cp "$source/scripts/run" "$work/tree/scripts/run"
printf '#!/bin/sh\n' >"$work/tree/scripts/setup"
printf '#!/bin/sh\n' >"$work/tree/scripts/build"
chmod 755 "$work/tree/scripts/setup" "$work/tree/scripts/build"
ln -s "$program" "$work/tree/build/src/app/tovrin"

# poll <seconds> <what> <command...>: until the command succeeds.
poll() {
  local seconds=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: not within $seconds s"
    sleep 0.2
  done
}
alive() { [ -e "/proc/$1" ] && ! grep -q '^[^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
descendants() {  # <pid>: every process below it, as "pid name" lines
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child $(cat "/proc/$child/comm" 2>/dev/null)"
    descendants "$child"
  done
}
folder_locked() { [ -d "$1" ] && ! flock --nonblock "$1" true 2>/dev/null; }  # flock would make a missing one a file

# case <name> <signal> <to the group or the pid>
stop_case() {
  local name=$1 signal=$2 target=$3 home="$work/$1" started status=0
  mkdir -p "$home/data" "$home/config" "$home/runtime"
  chmod 700 "$home/runtime"
  # Its own session and process group, as a shell in a terminal gives a command.
  (cd "$work/tree" && exec setsid env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GTK_A11Y=none \
    scripts/run) >"$home/out" 2>&1 &
  run_out=$home/out
  runner=$!
  sessions+=("$runner")
  poll 120 "$name: the program locking its data folder" folder_locked "$home/data/tovrin"
  started=$(descendants "$runner")
  for part in Xvfb dbus-daemon tovrin; do
    grep -q " $part\$" <<<"$started" || fail "$name: scripts/run started no $part: $started"
  done
  if [ "$target" = group ]; then kill "-$signal" -- "-$runner"; else kill "-$signal" "$runner"; fi
  poll 30 "$name: scripts/run ending" eval '! alive "$runner"'
  wait "$runner" || status=$?
  [ "$status" -ne 0 ] || fail "$name: scripts/run stopped by SIG$signal exited 0"
  while read -r pid part; do
    if alive "$pid"; then fail "$name: $part ($pid) still runs after scripts/run ended"; fi
  done <<<"$started"
  flock --nonblock "$home/data/tovrin" true || fail "$name: the data folder is still locked"
}

stop_case kill TERM pid
stop_case ctrl-c INT group
echo "ok: scripts/run stopped by a signal ends the program, Xvfb and its bus, and frees the data folder"
