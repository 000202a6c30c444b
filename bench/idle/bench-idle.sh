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

game_name=benchgame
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

open_sessions() { sqlite3 "file:$database?mode=ro" "select count(*) from sessions where ended_at is null" 2>/dev/null || echo -1; }
wait_sessions() {
  local want=$1 i
  for i in $(seq 150); do
    [ "$(open_sessions)" = "$want" ] && return 0
    sleep 0.1
  done
  echo "the monitor did not see the game $([ "$want" = 1 ] && echo start || echo stop)" >&2
  exit 1
}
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
  samples=$BENCH_WORK/soak.tsv
  started=$(date +%s)
  next_sample=$started runs=0
  sample() {
    local now
    now=$(date +%s)
    [ "$now" -lt "$next_sample" ] && return 0
    next_sample=$((next_sample + 60))
    web=$(bench_web_process "$pid") || { echo "the web process is gone" >&2; exit 1; }
    printf '%d\t%d\t%d\t%d\n' $((now - started)) "$(bench_uss "$web")" "$(bench_uss "$pid")" "$(ls /proc/"$pid"/fd | wc -l)" |
      tee -a "$samples" | awk -F'\t' -v runs="$runs" '{printf "soak %5d s: web process USS %.1f MiB, program USS %.1f MiB, descriptors %d, game runs %d\n", $1, $2 / 1024, $3 / 1024, $4, runs}' >&2
  }
  pause() {
    local end=$(($(date +%s) + $1))
    while [ "$(date +%s)" -lt "$end" ]; do sample; sleep 1; done
  }
  sample
  while [ $(($(date +%s) - started)) -lt "$soak" ]; do
    # One game run: shown, hidden, shown again; then a pause without a game,
    # the window hidden every other run.
    game_start; runs=$((runs + 1))
    pause 20; window 0; pause 15; window 1; pause 10
    game_stop
    [ $((runs % 2)) = 0 ] && window 0
    pause 10
    window 1
  done
  sample
  echo
  echo "soak of $soak s, $runs game runs; web process USS sampled every minute ($samples):"
  # Least-squares slope after the first five minutes, when start-up caches have settled.
  awk -F'\t' '
    {t[NR] = $1; w[NR] = $2 / 1024; p[NR] = $3 / 1024; fd[NR] = $4}
    END {
      n = 0
      for (i = 1; i <= NR; i++) if (t[i] >= 300 || NR < 6) { n++; sx += t[i]; sy += w[i]; sxx += t[i] * t[i]; sxy += t[i] * w[i]; sp += p[i]; spp += t[i] * p[i] }
      slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0
      pslope = n > 1 ? (n * spp - sx * sp) / (n * sxx - sx * sx) : 0
      min = max = w[1]; for (i = 1; i <= NR; i++) { if (w[i] < min) min = w[i]; if (w[i] > max) max = w[i] }
      printf "  web process USS: first %.1f MiB, last %.1f MiB, min %.1f, max %.1f\n", w[1], w[NR], min, max
      printf "  trend after the first 5 minutes: web process %+.2f MiB/hour, program %+.2f MiB/hour (%d samples)\n", slope * 3600, pslope * 3600, n
      printf "  program descriptors: first %d, last %d\n", fd[1], fd[NR]
    }' "$samples"
  cp "$samples" "${BENCH_SOAK_COPY:-/dev/null}" 2>/dev/null || true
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
    sleep 4
    web=$(bench_web_process "$pid")
    before=$(bench_ticks "$pid")
    share=$(bench_cpu "$pid" "$seconds")
    # The web process's own part of the same interval.
    after=$(bench_ticks "$pid")
    web_share=$(awk -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v web="$web" '
      NR == FNR {if ($1 == web) a = $2; next} $1 == web {printf "%.3f\n", ($2 - a) / hz / s * 100}' \
      <(echo "$before") <(echo "$after"))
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
