#!/usr/bin/env bash
# What a running game costs the program, under one virtual display: the CPU of
# the program and its web processes (% of one core) with no game and with one
# stand-in game running, window shown and hidden, in interleaved rounds; the
# ratios game / no game are the figures.
#   bench-idle.sh <program> <seed_data> [rounds] [seconds per measurement]
# Soak: game runs of a minute each, the window shown and hidden, for
# <seconds> (default two hours); the web process's private memory (USS) is
# sampled every minute and its trend printed.
#   bench-idle.sh --soak [seconds] <program> <seed_data>
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/../lib/measure.sh"
soak=
if [ "${1:-}" = --soak ]; then
  shift
  soak=7200
  [[ ${1:-} =~ ^[0-9]+$ ]] && { soak=$1; shift; }
fi
program=$(realpath "$1") seed=$(realpath "$2")
rounds=${3:-3} seconds=${4:-20}
bench_enter_display "$0" ${soak:+--soak "$soak"} "$program" "$seed" "$rounds" "$seconds"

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
  # A soak goes on (its subject is memory) and counts the miss.
  [ -n "$soak" ] || exit 1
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

if [ -n "$soak" ]; then
  # The web process keeps far more while the window is shown (its backing
  # stores and caches) than while it is hidden, so each game run samples at
  # the same two points: shown with the game running, and hidden.
  samples=$BENCH_WORK/soak.tsv
  started=$(date +%s) runs=0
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
    window 0; sleep 15; sample hidden
    window 1; sleep 10
    game_stop
    [ $((runs % 2)) = 0 ] && window 0
    sleep 10
    window 1
  done
  echo
  echo "soak of $soak s, $runs game runs ($missed starts or stops not seen within 15 s); private memory (USS) at the same two points of every run:"
  # Least-squares slope after the first five minutes, once start-up caches have settled.
  for state in shown hidden; do
    awk -F'\t' -v state="$state" '
      $1 == state {n0++; t[n0] = $2; w[n0] = $3 / 1024; p[n0] = $4 / 1024; fd[n0] = $5; h[n0] = $6 / 1024}
      END {
        for (i = 1; i <= n0; i++) if (t[i] >= 300 || n0 < 6) { n++; sx += t[i]; sy += w[i]; sxx += t[i] * t[i]; sxy += t[i] * w[i]; sp += p[i]; spx += t[i] * p[i]; sh += h[i]; shx += t[i] * h[i] }
        d = n * sxx - sx * sx
        slope = d > 0 ? (n * sxy - sx * sy) / d : 0
        pslope = d > 0 ? (n * spx - sx * sp) / d : 0
        hslope = d > 0 ? (n * shx - sx * sh) / d : 0
        min = max = w[1]; for (i = 1; i <= n0; i++) { if (w[i] < min) min = w[i]; if (w[i] > max) max = w[i] }
        printf "  %s: web process first %.1f MiB, last %.1f, min %.1f, max %.1f; program first %.1f, last %.1f; descriptors %d then %d\n", state, w[1], w[n0], min, max, p[1], p[n0], fd[1], fd[n0]
        printf "  %s: trend after the first 5 minutes: web process %+.2f MiB/hour (private dirty %+.2f), program %+.2f MiB/hour (%d samples)\n", state, slope * 3600, hslope * 3600, pslope * 3600, n
        printf "  %s: web process private dirty first %.1f MiB, last %.1f\n", state, h[1], h[n0]
      }' "$samples"
  done
  [ -n "${BENCH_SOAK_COPY:-}" ] && cp "$samples" "$BENCH_SOAK_COPY"
  exit 0
fi

# Interleaved rounds over the four states, the order rotating each round.
states=("idle shown" "game shown" "game hidden" "idle hidden")
declare -A cpu web_cpu
for r in $(seq "$rounds"); do
  for k in 0 1 2 3; do
    state=${states[$(((k + r) % 4))]}
    case $state in
      idle*) game_stop ;;
      game*) game_start ;;
    esac
    case $state in
      *shown) window 1 ;;
      *hidden) window 0 ;;
    esac
    # A change of state settles first (a stopped game reloads figures, a
    # shown window repaints).
    sleep 10
    web=$(bench_web_process "$pid")
    before=$(bench_runtime "$pid")
    sleep "$seconds"
    after=$(bench_runtime "$pid")
    share=$(bench_share "$before" "$after" "$seconds")
    # The web process's own part of the same interval.
    web_share=$(bench_share "$before" "$after" "$seconds" "$web")
    cpu[$state]+="$share " web_cpu[$state]+="${web_share:-0} "
    echo "round $r, $state: $share % of a core (web process $web_share %)" >&2
  done
done

echo
echo "CPU of the program and its web processes, % of one core, over $seconds s, $rounds interleaved rounds:"
for state in "${states[@]}"; do
  read -ra v <<<"${cpu[$state]}"; read -ra w <<<"${web_cpu[$state]}"
  printf '  %-12s %s; web process alone median %s\n' "$state" "$(bench_stats "${v[@]}")" "$(bench_median "${w[@]}")"
done
median() { read -ra v <<<"${cpu[$1]}"; bench_median "${v[@]}"; }
echo "ratios (medians):"
printf '  game / no game, window shown:  %s (goal <= 2)\n' "$(bench_ratio "$(median "game shown")" "$(median "idle shown")")"
printf '  game / no game, window hidden: %s (goal <= 1.5)\n' "$(bench_ratio "$(median "game hidden")" "$(median "idle hidden")")"
