#!/usr/bin/env bash
# Start-up and rest of the program beside a bare GTK + WebKitGTK program that
# shows the same built page (bare_webview), in one run under one virtual
# display, rounds interleaved:
#  - first content: time from the fork to the first frame that shows the
#    page's own content (first_content reads the screen after every change);
#    the program on a first start (the setup wizard) and with a game set up
#    (the main view);
#  - memory a few seconds later: PSS and USS summed over the program and its
#    WebKit processes;
#  - CPU at rest over a minute: the program (a game set up, no game running)
#    with its window hidden, beside the bare program shown;
#  - first content again: the program's window hidden until its page's
#    process has ended, then shown from the tray: time from the show to the
#    first frame with content, beside the bare program's first start. The
#    program rests its page after $BENCH_REST_AFTER seconds hidden (default
#    5; the page's process is gone either way, so a longer hide only makes
#    the run longer); then its web process killed (SIGKILL) with the window
#    shown: time from the kill to the first frame with content of the page
#    loaded again (goal <= 2 s).
#   bench-startup.sh <program> <bare_webview> <first_content> <seed_data> <page folder> [rounds] [cpu rounds] [cpu seconds]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/../lib/measure.sh"
program=$(realpath "$1") bare=$(realpath "$2") probe=$(realpath "$3") seed=$(realpath "$4") page=$(realpath "$5")
rounds=${6:-7} cpu_rounds=${7:-3} cpu_seconds=${8:-60}
bench_enter_display "$0" "$program" "$bare" "$probe" "$seed" "$page" "$rounds" "$cpu_rounds" "$cpu_seconds"

# One start: "<first frame ms> <first content ms> <pss kB> <uss kB>".
start_once() {
  local out=$BENCH_WORK/probe.out pid frame content
  rm -f "$out"
  "$probe" "$@" >"$out" &
  local probe_pid=$!
  pid=$(bench_wait_line "$out" "pid " 10)
  content=$(bench_wait_line "$out" "first content" 60) || { echo "no content within 60 s: $*" >&2; exit 1; }
  frame=$(bench_wait_line "$out" "first frame" 1)
  # Memory once the start has settled: the median of three samples.
  sleep 4
  local pss=() uss=() i sample
  for i in 1 2 3; do
    sample=$(bench_memory "$pid")
    pss+=("${sample% *}") uss+=("${sample#* }")
    sleep 1
  done
  bench_kill "$pid"
  wait "$probe_pid" 2>/dev/null || true
  echo "$frame $content $(bench_median "${pss[@]}") $(bench_median "${uss[@]}")"
}

run_kind() {
  case $1 in
    bare) start_once "$bare" "$page" ;;
    wizard) bench_fresh_home && start_once "$program" ;;
    main) bench_fresh_home && "$seed" benchgame && start_once "$program" ;;
  esac
}

kinds=(bare wizard main)
declare -A frame content pss uss
for r in $(seq "$rounds"); do
  # Rotate the order so no kind always starts on a warm cache.
  for k in 0 1 2; do
    kind=${kinds[$(((k + r) % 3))]}
    read -r f c p u < <(run_kind "$kind")
    frame[$kind]+="$f " content[$kind]+="$c " pss[$kind]+="$p " uss[$kind]+="$u "
    echo "round $r $kind: first frame $f ms, first content $c ms, PSS $((p / 1024)) MiB, USS $((u / 1024)) MiB" >&2
  done
done

# Shown again after the page's process ended while hidden, a round each.
rest_after=${BENCH_REST_AFTER:-5}
again=() killed=()
for r in $(seq "$rounds"); do
  bench_fresh_home && "$seed" benchgame
  out=$BENCH_WORK/again.out
  rm -f "$out"
  FIRST_CONTENT_AGAIN=1 TOVRIN_PAGE_REST_AFTER=$rest_after "$probe" "$program" >"$out" &
  probe_pid=$!
  pid=$(bench_wait_line "$out" "pid " 10)
  bench_wait_line "$out" "first content" 60 >/dev/null || { echo "no content within 60 s" >&2; exit 1; }
  sleep 3
  bench_tray_activate "$pid"
  for i in $(seq $(((rest_after + 30) * 10))); do
    bench_web_process "$pid" >/dev/null || break
    sleep 0.1
  done
  bench_web_process "$pid" >/dev/null && { echo "the page's process did not end while hidden" >&2; exit 1; }
  sleep 2
  kill -USR1 "$probe_pid"
  bench_tray_activate "$pid"
  a=$(bench_wait_line "$out" "content again" 60) || { echo "no content within 60 s of the show" >&2; exit 1; }
  again+=("$a")
  sleep 3
  web=$(bench_web_process "$pid") || { echo "no web process after the show" >&2; exit 1; }
  kill -USR1 "$probe_pid"
  kill -9 "$web"
  # The first "content again" line is the show's; the kill's is the second.
  for i in $(seq 3000); do
    [ "$(grep -c '^content again' "$out")" -ge 2 ] && break
    sleep 0.02
  done
  k=$(grep '^content again' "$out" | sed -n 2p | awk '{print $NF}')
  [ -n "$k" ] || { echo "no content within 60 s of the kill" >&2; exit 1; }
  killed+=("$k")
  echo "round $r: content again $a ms after the show, $k ms after the web process was killed" >&2
  bench_kill "$pid"
  wait "$probe_pid" 2>/dev/null || true
done

# CPU at rest, a minute each, alternating.
cpu_program=() cpu_bare=()
for r in $(seq "$cpu_rounds"); do
  for kind in program bare; do
    if [ "$kind" = program ]; then
      bench_fresh_home && "$seed" benchgame
      "$probe" "$program" >"$BENCH_WORK/cpu.out" &
    else
      "$probe" "$bare" "$page" >"$BENCH_WORK/cpu.out" &
    fi
    probe_pid=$!
    pid=$(bench_wait_line "$BENCH_WORK/cpu.out" "pid " 10)
    bench_wait_line "$BENCH_WORK/cpu.out" "first content" 60 >/dev/null
    sleep 3
    [ "$kind" = program ] && bench_tray_activate "$pid"
    sleep 5
    share=$(bench_cpu "$pid" "$cpu_seconds")
    if [ "$kind" = program ]; then cpu_program+=("$share"); else cpu_bare+=("$share"); fi
    echo "cpu round $r $kind: $share % of a core" >&2
    bench_kill "$pid"
    wait "$probe_pid" 2>/dev/null || true
  done
done

line() { printf '  %-34s %s\n' "$1" "$2"; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
echo
echo "start-up over $rounds interleaved rounds (ms from the fork; memory in MiB)"
for kind in bare wizard main; do
  read -ra f <<<"${frame[$kind]}"; read -ra c <<<"${content[$kind]}"
  read -ra p <<<"${pss[$kind]}"; read -ra u <<<"${uss[$kind]}"
  pm=() um=()
  for v in "${p[@]}"; do pm+=("$(mib "$v")"); done
  for v in "${u[@]}"; do um+=("$(mib "$v")"); done
  case $kind in
    bare) echo "bare WebKitGTK program:" ;;
    wizard) echo "program, first start (setup wizard):" ;;
    main) echo "program, a game set up (main view):" ;;
  esac
  line "first frame" "$(bench_stats "${f[@]}")"
  line "first content" "$(bench_stats "${c[@]}")"
  line "PSS (program + web processes)" "$(bench_stats "${pm[@]}")"
  line "USS (program + web processes)" "$(bench_stats "${um[@]}")"
  eval "median_content_$kind=$(bench_median "${c[@]}") median_pss_$kind=$(bench_median "${p[@]}")"
  eval "median_uss_$kind=$(bench_median "${u[@]}")"
done
# Shared pages count as private (and wholly in PSS) while no other process
# maps them, so memory follows whatever else runs on the machine: the ratio
# within each round, where the runs sit side by side, is the steadier figure.
round_ratios() {
  local -a a b
  read -ra a <<<"$1"; read -ra b <<<"$2"
  local i out=()
  for i in "${!a[@]}"; do out+=("$(bench_ratio "${a[$i]}" "${b[$i]}")"); done
  bench_stats "${out[@]}"
}
echo "ratios to the bare program: of the medians; and per round"
for kind in wizard main; do
  c="median_content_$kind" p="median_pss_$kind" u="median_uss_$kind"
  line "$kind: first content" "$(bench_ratio "${!c}" "$median_content_bare") (goal <= 1.3); per round $(round_ratios "${content[$kind]}" "${content[bare]}")"
  line "$kind: PSS" "$(bench_ratio "${!p}" "$median_pss_bare") (goal <= 1.15); per round $(round_ratios "${pss[$kind]}" "${pss[bare]}")"
  line "$kind: USS" "$(bench_ratio "${!u}" "$median_uss_bare"); per round $(round_ratios "${uss[$kind]}" "${uss[bare]}")"
done
echo "shown again after the page's process ended while hidden ($rest_after s), ms from the show, $rounds rounds:"
line "first content again" "$(bench_stats "${again[@]}")"
line "ratio to the bare first content" "$(bench_ratio "$(bench_median "${again[@]}")" "$median_content_bare") (goal <= 1.3; medians)"
line "first content after a kill" "$(bench_stats "${killed[@]}") (goal <= 2000)"
echo "CPU at rest over ${cpu_seconds} s, % of one core, $cpu_rounds interleaved rounds:"
line "program, window hidden" "$(bench_stats "${cpu_program[@]}")"
line "bare program, shown" "$(bench_stats "${cpu_bare[@]}")"
line "ratio (medians)" "$(bench_ratio "$(bench_median "${cpu_program[@]}")" "$(bench_median "${cpu_bare[@]}")") (goal <= 2); per round $(round_ratios "${cpu_program[*]}" "${cpu_bare[*]}")"
