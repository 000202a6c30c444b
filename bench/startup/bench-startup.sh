#!/usr/bin/env bash
# Measures the program: time from process start to the page's first paint
# (median of several runs), and the resident memory of the program and of its
# web processes with the window shown and then hidden (tray left click).
#   bench-startup.sh <program> [runs]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-5}
if [ -z "${TOVRIN_BENCH_INNER:-}" ]; then
  work=$(mktemp -d -t tovrin-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  export TOVRIN_BENCH_INNER=1 TOVRIN_BENCH_WORK=$work
  export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$program" "$runs"
fi

# Resident kB of a process and of all its descendants.
rss_tree() {
  local pid=$1 total=0 own kids
  own=$(awk '/^VmRSS:/ {print $2}' /proc/"$pid"/status 2>/dev/null || echo 0)
  total=$((total + ${own:-0}))
  for kid in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    total=$((total + $(rss_tree "$kid")))
  done
  echo "$total"
}
own_rss() { awk '/^VmRSS:/ {print $2}' /proc/"$1"/status; }

times=()
for i in $(seq 1 "$runs"); do
  out=$TOVRIN_BENCH_WORK/run-$i.out
  start=$(date +%s%N)
  TOVRIN_STARTUP_PROBE=1 "$program" >"$out" 2>/dev/null &
  pid=$!
  while ! grep -q "tovrin: first paint" "$out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before its first paint" >&2; exit 1; }
    sleep 0.005
  done
  end=$(date +%s%N)
  times+=($(((end - start) / 1000000)))
  if [ "$i" -eq "$runs" ]; then
    sleep 3
    shown_own=$(own_rss "$pid")
    shown_all=$(rss_tree "$pid")
    name=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.ListNames | grep -o "org.kde.StatusNotifierItem-$pid-1")
    gdbus call --session --dest "$name" --object-path /StatusNotifierItem \
      --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
    sleep 5
    hidden_own=$(own_rss "$pid")
    hidden_all=$(rss_tree "$pid")
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start to first paint (ms): median ${sorted[$((runs / 2))]}, min ${sorted[0]}, max ${sorted[$((runs - 1))]} over $runs runs (${times[*]})"
echo "resident memory, window shown:  program $((shown_own / 1024)) MiB, with web processes $((shown_all / 1024)) MiB"
echo "resident memory, window hidden: program $((hidden_own / 1024)) MiB, with web processes $((hidden_all / 1024)) MiB"
