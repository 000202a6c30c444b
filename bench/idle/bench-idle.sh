#!/usr/bin/env bash
# What the program costs at rest and while a game runs, beside the cheapest
# page that does the same work (clock_webview: a 5 s status poll, and while a
# game runs a clock set every second, one pulsing 6 px dot and a status event
# every 3 s), under one virtual display, rounds interleaved. Each subject is
# measured alone on screen (every other window hidden): its CPU from each
# thread's run time (program plus web processes, % of one core), its web
# process's part, the frames that reach the screen and the wakes of the
# engine's frame clock (the UI process's VBlankMonitor thread).
#   bench-idle.sh <program> <seed_data> <clock_webview> <frame_count> <monitor_alone> [rounds=5] [seconds=20]
# Subjects:
#   program   the program, a game set up (the main view)
#   anchor    clock_webview
#   steady    the program while the desktop asks for reduced motion: its dots
#             hold still, so a running game draws one frame a second (the clock)
#   aligned   clock_webview --aligned: the dot steps with the clock, one frame a second
#   monitor   monitor_alone: the program's monitor alone, a pass every 3 s
#   rested    the program hidden with a game running for longer than its
#             delay ($BENCH_REST_AFTER seconds, default 60, the program's
#             own), so its page's process has ended: CPU and each process's
#             private dirty memory, against the goals. The other programs keep
#             their page (TOVRIN_PAGE_REST_AFTER=never): they measure a page
#             that lives, as in a window hidden for less than the delay.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/../lib/measure.sh"
program=$(realpath "$1") seed=$(realpath "$2") anchor=$(realpath "$3") counter=$(realpath "$4") monitor=$(realpath "$5")
rounds=${6:-5} seconds=${7:-20}
settle=8
bench_enter_display "$0" "$program" "$seed" "$anchor" "$counter" "$monitor" "$rounds" "$seconds"

# A name of this run alone: the monitor sees every process on the machine,
# so a parallel run's stand-in game would keep this one running.
game_name=bench$$
game_exe=$BENCH_WORK/$game_name
cp /bin/sleep "$game_exe"

declare -A pid shown game database control
subjects=(program anchor steady aligned monitor rested)
rest_after=${BENCH_REST_AFTER:-60}
game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
  local s
  for s in "${subjects[@]}"; do [ -n "${pid[$s]:-}" ] && bench_kill "${pid[$s]}"; done
}
trap cleanup EXIT

start_subject() {
  local name=$1
  bench_fresh_home
  case $name in
    program | steady | monitor | rested)
      "$seed" "$game_name"
      database[$name]=$XDG_DATA_HOME/tovrin/data.db
      ;;
  esac
  if [ "$name" = steady ]; then
    mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
    printf '[Settings]\ngtk-enable-animations=0\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  fi
  # The anchor takes its commands on standard input.
  local fd
  case $name in
    program | steady) TOVRIN_PAGE_REST_AFTER=never "$program" >/dev/null 2>&1 & ;;
    rested) TOVRIN_PAGE_REST_AFTER=$rest_after "$program" >/dev/null 2>&1 & ;;
    anchor) exec {fd}> >(exec "$anchor" >/dev/null 2>&1) ;;
    aligned) exec {fd}> >(exec "$anchor" --aligned >/dev/null 2>&1) ;;
    monitor) "$monitor" >/dev/null 2>&1 & ;;
  esac
  pid[$name]=$!
  control[$name]=${fd:-}
  shown[$name]=1 game[$name]=0
}
for s in "${subjects[@]}"; do start_subject "$s"; done

# Every window on screen with its page.
for s in program anchor steady aligned rested; do
  for i in $(seq 300); do
    bench_web_process "${pid[$s]}" >/dev/null && break
    sleep 0.1
  done
  bench_web_process "${pid[$s]}" >/dev/null || { echo "$s started no web process" >&2; exit 1; }
done
sleep 5
# The rested program is hidden for good: its page's process ends after the delay.
bench_tray_activate "${pid[rested]}"
shown[rested]=0

open_sessions() {
  sqlite3 -cmd ".timeout 2000" "file:$1?mode=ro" "select count(*) from sessions where ended_at is null" 2>&1 || true
}
# Both programs have seen the stand-in game start (1) or stop (0).
wait_sessions() {
  local want=$1 i s open
  for s in program steady rested; do
    for i in $(seq 150); do
      open=$(open_sessions "${database[$s]}")
      [ "$open" = "$want" ] && break
      sleep 0.1
    done
    [ "$open" = "$want" ] || { echo "$s: the monitor did not see the game within 15 s (open sessions: $open)" >&2; exit 1; }
  done
}
set_game() {
  local name=$1 want=$2
  case $name in
    program | steady | rested)
      if [ "$want" = 1 ] && [ -z "$game_pid" ]; then
        "$game_exe" 100000 &
        game_pid=$!
        wait_sessions 1
      elif [ "$want" = 0 ] && [ -n "$game_pid" ]; then
        kill "$game_pid"
        wait "$game_pid" 2>/dev/null || true
        game_pid=
        wait_sessions 0
      fi
      ;;
    anchor | aligned)
      [ "${game[$name]}" = "$want" ] || { echo game >&"${control[$name]}"; game[$name]=$want; }
      ;;
  esac
}
set_window() {
  local name=$1 want=$2
  [ "${shown[$name]}" = "$want" ] && return 0
  case $name in
    program | steady) bench_tray_activate "${pid[$name]}" ;;
    anchor | aligned) echo window >&"${control[$name]}" ;;
  esac
  shown[$name]=$want
}

# "tid wakes" of the frame clock's threads (the UI process's VBlankMonitor,
# which the engine starts and ends as it needs it).
frame_clock_wakes() {
  local task
  for task in /proc/"$1"/task/*; do
    [ "$(cat "$task/comm" 2>/dev/null)" = VBlankMonitor ] || continue
    awk -v tid="${task##*/}" '/ctxt_switches/ {s += $2} END {print tid, s + 0}' "$task/status" 2>/dev/null || true
  done
}
# Wakes per second between two frame_clock_wakes snapshots.
wakes_per_second() {
  awk -v s="$3" 'NR == FNR {start[$1] = $2; next} {n += $2 - ($1 in start ? start[$1] : 0)} END {printf "%.1f", n / s}' \
    <(echo "$1") <(echo "$2")
}

# How long a subject is measured in a state. A hidden page's little work comes
# in bursts (the poll, the engine's own memory check, which reads the web
# process's whole memory map every 30 s), and so does most of a page that
# draws one frame a second: those are measured twice as long. A web page's
# length is rounded up to whole periods of that check, so each measurement
# holds as many of them as the next.
measured_seconds() {
  local length=$seconds
  case $1/$2 in *hidden | steady/* | aligned/*) length=$((seconds * 2)) ;; esac
  [ "$1" = monitor ] || length=$(((length + 29) / 30 * 30))
  echo "$length"
}

declare -A cpu web fps ticks area
# measure <subject> <"game|idle shown|hidden">: the subject alone on screen.
measure() {
  local name=$1 state=$2 s
  for s in program anchor steady aligned; do [ "$s" = "$name" ] || set_window "$s" 0; done
  case $state in game*) set_game "$name" 1 ;; idle*) set_game "$name" 0 ;; esac
  case $state in *shown) set_window "$name" 1 ;; *hidden) set_window "$name" 0 ;; esac
  # A change of state settles first (a stopped game reloads figures, a shown
  # window repaints).
  sleep "$settle"
  local length
  length=$(measured_seconds "$name" "$state")
  local root=${pid[$name]} webpid before after wakes0 wakes1 frames pixels share web_share
  webpid=$(bench_web_process "$root" || true)
  before=$(bench_runtime "$root") wakes0=$(frame_clock_wakes "$root")
  "$counter" "$length" >"$BENCH_WORK/frames" &
  local counting=$!
  sleep "$length"
  after=$(bench_runtime "$root") wakes1=$(frame_clock_wakes "$root")
  wait "$counting"
  read -r _ frames _ pixels <"$BENCH_WORK/frames"
  share=$(bench_share "$before" "$after" "$length")
  web_share=$([ -n "$webpid" ] && bench_share "$before" "$after" "$length" "$webpid" || echo 0)
  local key="$name/$state" rate each wakes
  rate=$(awk -v f="$frames" -v s="$length" 'BEGIN {printf "%.2f", f / s}')
  each=$(awk -v f="$frames" -v p="$pixels" 'BEGIN {printf "%.0f", f ? p / f : 0}')
  wakes=$(wakes_per_second "$wakes0" "$wakes1" "$length")
  cpu[$key]+="$share " web[$key]+="$web_share " fps[$key]+="$rate " area[$key]+="$each " ticks[$key]+="$wakes "
  printf 'round %d, %-7s %-11s %6.3f %% of a core (web process %s %%), %s frames (%s pixels each), frame clock %s wakes/s\n' \
    "$r" "$name" "$state" "$share" "$web_share" "$frames" "$each" "$wakes" >&2
}

declare -A rested_dirty
rested_cpu=() rested_total=()
# The rested program with a game running, once its page's process has ended:
# CPU over a measurement's length, then each process's private dirty memory.
measure_rested() {
  local root=${pid[rested]} i before after share p name kb total=0 line=""
  set_game rested 1
  for i in $(seq $(((rest_after + 60) * 10))); do
    bench_web_process "$root" >/dev/null || break
    sleep 0.1
  done
  bench_web_process "$root" >/dev/null && { echo "rested: the page's process did not end while hidden" >&2; exit 1; }
  sleep "$settle"
  local length
  length=$(measured_seconds rested "game hidden")
  before=$(bench_runtime "$root")
  sleep "$length"
  after=$(bench_runtime "$root")
  share=$(bench_share "$before" "$after" "$length")
  for p in $(bench_tree "$root"); do
    name=$(cat /proc/"$p"/comm 2>/dev/null) || continue
    [ "$p" = "$root" ] && name=program
    kb=$(bench_private_dirty "$p")
    total=$((total + kb))
    rested_dirty[$name]+="$(awk -v k="$kb" 'BEGIN {printf "%.1f", k / 1024}') "
    line+=" $name $(awk -v k="$kb" 'BEGIN {printf "%.1f", k / 1024}') MiB,"
  done
  rested_cpu+=("$share") rested_total+=("$(awk -v k="$total" 'BEGIN {printf "%.1f", k / 1024}')")
  printf 'round %d, rested  game hidden %6.3f %% of a core; private dirty:%s total %s MiB\n' \
    "$r" "$share" "${line%,}" "${rested_total[-1]}" >&2
}

# Each round measures every state of the program and the anchor side by side
# (the order of states rotating, the order of the pair alternating), the
# one-frame-a-second pair, and the monitor alone.
states=("idle shown" "game shown" "game hidden" "idle hidden")
for r in $(seq "$rounds"); do
  for k in 0 1 2 3; do
    state=${states[$(((k + r) % 4))]}
    if [ $((r % 2)) = 1 ]; then pair=(program anchor); else pair=(anchor program); fi
    for s in "${pair[@]}"; do measure "$s" "$state"; done
    if [ "$state" = "game shown" ]; then
      if [ $((r % 2)) = 1 ]; then pair=(steady aligned); else pair=(aligned steady); fi
      for s in "${pair[@]}"; do measure "$s" "game shown"; done
    fi
  done
  measure monitor "idle hidden"
  measure_rested
done

# Per-round ratios a / b of two lists of figures, as "median M, min A, max B".
round_ratios() {
  local -a a b out=()
  read -ra a <<<"$1"
  read -ra b <<<"$2"
  local i
  for i in "${!a[@]}"; do out+=("$(bench_ratio "${a[$i]}" "${b[$i]}")"); done
  bench_stats "${out[@]}"
}
stats_of() { local -a v; read -ra v <<<"$1"; bench_stats "${v[@]}"; }
median_of() { local -a v; read -ra v <<<"$1"; bench_median "${v[@]}"; }

echo
echo "CPU (program or anchor plus its web processes, % of one core), over $(measured_seconds program "idle shown") s shown and $(measured_seconds program "idle hidden") s hidden or at one frame a second, $rounds interleaved rounds:"
for key in "program/idle shown" "anchor/idle shown" "program/game shown" "anchor/game shown" \
  "steady/game shown" "aligned/game shown" "program/game hidden" "anchor/game hidden" \
  "program/idle hidden" "anchor/idle hidden" "monitor/idle hidden"; do
  printf '  %-20s %s\n' "$key" "$(stats_of "${cpu[$key]}")"
  [ "${key%%/*}" = monitor ] && continue
  printf '  %-20s web process %s\n' "" "$(stats_of "${web[$key]}")"
  printf '  %-20s frames/s median %s (pixels per frame %s); frame clock wakes/s median %s\n' "" \
    "$(median_of "${fps[$key]}")" "$(median_of "${area[$key]}")" "$(median_of "${ticks[$key]}")"
done

echo "ratios (per round: median, min, max; and of the medians):"
ratio_line() {
  printf '  %s: %s; of the medians %s%s\n' "$1" "$(round_ratios "$2" "$3")" \
    "$(bench_ratio "$(median_of "$2")" "$(median_of "$3")")" "${4:+ (goal <= $4)}"
}
ratio_line "game shown, program / anchor" "${cpu[program/game shown]}" "${cpu[anchor/game shown]}" 1.5
ratio_line "game shown, one frame a second, steady / aligned" "${cpu[steady/game shown]}" "${cpu[aligned/game shown]}" 1.3
ratio_line "no game hidden, web process, program / anchor" "${web[program/idle hidden]}" "${web[anchor/idle hidden]}" 1.5
# The whole program hidden against twice the anchor hidden plus the monitor
# measured alone, per round.
bound=()
read -ra a <<<"${cpu[anchor/idle hidden]}"
read -ra m <<<"${cpu[monitor/idle hidden]}"
for i in "${!a[@]}"; do bound+=("$(awk -v a="${a[$i]}" -v m="${m[$i]}" 'BEGIN {printf "%.4f", 2 * a + m}')"); done
printf '  no game hidden, whole program %s %% against 2 x anchor %s %% + monitor alone %s %% = %s %% (medians)\n' \
  "$(median_of "${cpu[program/idle hidden]}")" "$(median_of "${cpu[anchor/idle hidden]}")" \
  "$(median_of "${cpu[monitor/idle hidden]}")" "$(bench_median "${bound[@]}")"
ratio_line "no game hidden, whole program / (2 x anchor + monitor alone)" "${cpu[program/idle hidden]}" "${bound[*]}" 1
ratio_line "program, game / no game, window shown" "${cpu[program/game shown]}" "${cpu[program/idle shown]}"
ratio_line "program, game / no game, window hidden" "${cpu[program/game hidden]}" "${cpu[program/idle hidden]}"

echo "hidden with a game running for longer than the delay ($rest_after s), the page's process ended, $rounds rounds:"
printf '  %-20s %s (goal <= 0.6)\n' "CPU, % of a core" "$(bench_stats "${rested_cpu[@]}")"
printf '  %-20s %s (goal <= 45)\n' "private dirty, MiB" "$(bench_stats "${rested_total[@]}")"
for name in "${!rested_dirty[@]}"; do
  printf '  %-20s %s\n' "  $name" "$(stats_of "${rested_dirty[$name]}")"
done
