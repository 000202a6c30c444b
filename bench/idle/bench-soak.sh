#!/usr/bin/env bash
# Soak, under one virtual display: game runs of a minute each, the window
# shown and hidden, for <seconds> (default two hours); the web process's
# private dirty memory and USS, and the program's USS, are sampled at the
# same two points of every run and their trends printed. With
# BENCH_SOAK_SHOWN=1 the window stays shown without a break (both samples
# then shown). Trends leave out the first 30 minutes of a soak of an hour or
# more (the first 5 of a shorter one), once start-up caches have settled.
# The window is never hidden for long enough here to end the page's process
# (the program's delay is a minute), so the web process stays one.
#   bench-soak.sh [seconds] <program> <seed_data>
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/../lib/measure.sh"
soak=7200
[[ ${1:-} =~ ^[0-9]+$ ]] && { soak=$1; shift; }
program=$(realpath "$1") seed=$(realpath "$2")
bench_enter_display "$0" "$soak" "$program" "$seed"

# A name of this run alone: the monitor sees every process on the machine,
# so a parallel run's stand-in game would keep this one running.
game_name=bench$$
game_exe=$BENCH_WORK/$game_name
cp /bin/sleep "$game_exe"
bench_fresh_home
"$seed" "$game_name"
database=$XDG_DATA_HOME/tovrin/data.db

"$program" >/dev/null 2>&1 &
pid=$!
game_pid=
shown=1
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
  bench_kill "$pid"
}
trap cleanup EXIT

open_sessions() {
  sqlite3 -cmd ".timeout 2000" "file:$database?mode=ro" "select count(*) from sessions where ended_at is null" 2>&1 || true
}
wait_sessions() {
  local want=$1 i open
  for i in $(seq 150); do
    open=$(open_sessions)
    [ "$open" = "$want" ] && return 0
    sleep 0.1
  done
  echo "the monitor did not see the game $([ "$want" = 1 ] && echo start || echo stop) within 15 s (open sessions: $open)" >&2
  # The soak goes on (its subject is memory) and counts the miss.
  missed=$((missed + 1))
}
missed=0
game_start() {
  [ -n "$game_pid" ] && return 0
  "$game_exe" 100000 &
  game_pid=$!
  wait_sessions 1
}
game_stop() {
  [ -z "$game_pid" ] && return 0
  kill "$game_pid"
  wait "$game_pid" 2>/dev/null || true
  game_pid=
  wait_sessions 0
}
window() {
  local want=$1
  [ "$shown" = "$want" ] && return 0
  bench_tray_activate "$pid"
  shown=$want
}

# Started, its page on screen.
for i in $(seq 300); do
  web=$(bench_web_process "$pid") && break
  sleep 0.1
done
[ -n "${web:-}" ] || { echo "the program started no web process" >&2; exit 1; }
sleep 5

# The web process keeps far more while the window is shown (its backing
# stores and caches) than while it is hidden, so each game run samples at
# the same two points: shown with the game running, and hidden.
samples=$BENCH_WORK/soak.tsv
started=$(date +%s) runs=0
# The second sample's state: hidden, or shown when the window never hides.
second=$([ -n "${BENCH_SOAK_SHOWN:-}" ] && echo shown || echo hidden)
sample() {
  local web
  web=$(bench_web_process "$pid") || { echo "the web process is gone" >&2; exit 1; }
  printf '%s\t%d\t%d\t%d\t%d\t%d\n' "$1" $(($(date +%s) - started)) "$(bench_uss "$web")" "$(bench_uss "$pid")" \
    "$(ls /proc/"$pid"/fd | wc -l)" "$(bench_private_dirty "$web")" | tee -a "$samples" |
    awk -F'\t' -v runs="$runs" '{printf "soak %5d s, run %d, %-6s web process USS %.1f MiB (private dirty %.1f), program USS %.1f MiB, descriptors %d\n", $2, runs, $1 ":", $3 / 1024, $6 / 1024, $4 / 1024, $5}' >&2
}
while [ $(($(date +%s) - started)) -lt "$soak" ]; do
  # One game run: shown, hidden, shown again; then a pause without a game,
  # the window hidden every other run.
  game_start; runs=$((runs + 1))
  sleep 20; sample shown
  [ -z "${BENCH_SOAK_SHOWN:-}" ] && window 0
  sleep 15; sample "$second"
  window 1; sleep 10
  game_stop
  [ $((runs % 2)) = 0 ] && [ -z "${BENCH_SOAK_SHOWN:-}" ] && window 0
  sleep 10
  window 1
done
echo
echo "soak of $soak s, $runs game runs ($missed starts or stops not seen within 15 s); memory at the same two points of every run:"
# Least-squares slopes after the settling time. Private dirty is the figure:
# USS also counts a shared library's pages whenever the other processes that
# map them end.
settled=$([ "$soak" -ge 3600 ] && echo 1800 || echo 300)
goal=$([ "$soak" -ge 3600 ] && echo 1 || echo 2)
for state in $(printf '%s\n' shown "$second" | awk '!seen[$0]++'); do
  awk -F'\t' -v state="$state" -v settled="$settled" -v goal="$goal" '
    function slope(y,   i, n, sx, sy, sxx, sxy, d) {
      for (i = 1; i <= n0; i++) if (t[i] >= settled || n0 < 6) { n++; sx += t[i]; sy += y[i]; sxx += t[i] * t[i]; sxy += t[i] * y[i] }
      d = n * sxx - sx * sx
      used = n
      return d > 0 ? (n * sxy - sx * sy) / d * 3600 : 0
    }
    function range(y,   i, lo, hi) {
      lo = hi = y[1]
      for (i = 2; i <= n0; i++) { if (y[i] < lo) lo = y[i]; if (y[i] > hi) hi = y[i] }
      return sprintf("first %.1f MiB, last %.1f, min %.1f, max %.1f", y[1], y[n0], lo, hi)
    }
    $1 == state {n0++; t[n0] = $2; w[n0] = $3 / 1024; p[n0] = $4 / 1024; fd[n0] = $5; h[n0] = $6 / 1024}
    END {
      printf "  %s: web process private dirty %s; trend %+.2f MiB/hour (goal <= +%d) over %d samples from %d s\n", state, range(h), slope(h), goal, used, settled
      printf "  %s: web process USS %s; trend %+.2f MiB/hour\n", state, range(w), slope(w)
      printf "  %s: program USS %s; trend %+.2f MiB/hour; descriptors %d then %d\n", state, range(p), slope(p), fd[1], fd[n0]
    }' "$samples"
done
if [ -n "${BENCH_SOAK_COPY:-}" ]; then cp "$samples" "$BENCH_SOAK_COPY"; fi
