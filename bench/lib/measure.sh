# Shared by the shell benchmarks (sourced): the virtual display, process
# trees, memory and CPU time of a tree, the tray, and the summary lines.

# Re-runs the calling script inside its own D-Bus session and virtual display
# (a random display number, so parallel runs never race for one), with fresh
# XDG folders under $BENCH_WORK. Call as: bench_enter_display "$0" "$@"
bench_enter_display() {
  [ -n "${BENCH_INNER:-}" ] && return 0
  BENCH_WORK=$(mktemp -d -t tovrin-bench.XXXXXX)
  trap 'rm -rf "$BENCH_WORK"' EXIT
  mkdir -p "$BENCH_WORK/runtime" && chmod 700 "$BENCH_WORK/runtime"
  export BENCH_INNER=1 BENCH_WORK XDG_RUNTIME_DIR=$BENCH_WORK/runtime
  # The same engine settings as the end-to-end tests: WebKit's sandbox and
  # compositing do not work as root under Xvfb.
  # BENCH_COMPOSITING=1 keeps the engine's compositing (GL in software here).
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1 GTK_A11Y=none
  [ -n "${BENCH_COMPOSITING:-}" ] || export WEBKIT_DISABLE_COMPOSITING_MODE=1
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  # -noreset: otherwise the server resets when its last client leaves, and a
  # program that starts in that moment cannot open the display.
  dbus-run-session -- xvfb-run -a -n $((99 + RANDOM % 900)) -s "-screen 0 1280x800x24 -br -noreset" "$@"
  exit $?
}

# Fresh, empty XDG data and config folders for the next program start.
bench_fresh_home() {
  local home
  home=$(mktemp -d "$BENCH_WORK/home.XXXXXX")
  mkdir -p "$home/data" "$home/config"
  export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
}

# A process and all its descendants, one pid a line.
bench_tree() {
  local pid=$1 kid
  [ -d /proc/"$pid" ] || return 0
  echo "$pid"
  for kid in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do bench_tree "$kid"; done
}

# "PSS USS" in kB summed over a process tree (smaps_rollup; USS is the
# private clean and dirty pages).
bench_memory() {
  local pids
  pids=$(bench_tree "$1" | sed 's|.*|/proc/&/smaps_rollup|')
  # shellcheck disable=SC2086
  awk '/^Pss:/ {pss += $2} /^Private_(Clean|Dirty):/ {uss += $2} END {print pss + 0, uss + 0}' $pids 2>/dev/null
}

# USS in kB of one process.
bench_uss() {
  awk '/^Private_(Clean|Dirty):/ {uss += $2} END {print uss + 0}' /proc/"$1"/smaps_rollup 2>/dev/null
}

# Private dirty kB of one process: its heaps, whatever other processes map.
# (USS also counts a library's pages while no other process maps them.)
bench_private_dirty() {
  awk '/^Private_Dirty:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null
}

# "pid/tid ns" of every thread of a process tree: its run time in
# nanoseconds (schedstat). /proc/PID/stat counts whole clock ticks of 10 ms,
# too coarse for a program that uses a fraction of a percent of a core; a
# thread that ends within an interval loses its part of it.
bench_runtime() {
  local pid task
  for pid in $(bench_tree "$1"); do
    for task in /proc/"$pid"/task/*; do
      read -r ns _ <"$task/schedstat" 2>/dev/null && echo "$pid/${task##*/} $ns"
    done
  done
}

# CPU over <seconds> as a percentage of one core, from two bench_runtime
# snapshots; with a pid, only that process's threads.
bench_share() {
  awk -v s="$3" -v only="${4:-}" '
    NR == FNR {start[$1] = $2; next}
    only == "" || index($1, only "/") == 1 {used += $2 - ($1 in start ? start[$1] : 0)}
    END {printf "%.3f\n", used / 1e9 / s * 100}' <(echo "$1") <(echo "$2")
}

# CPU of a process tree over <seconds>, as a percentage of one core.
bench_cpu() {
  local root=$1 seconds=$2 before after
  before=$(bench_runtime "$root")
  sleep "$seconds"
  after=$(bench_runtime "$root")
  bench_share "$before" "$after" "$seconds"
}

# The first web process (WebKitWebProcess; the kernel keeps 15 characters) below a program.
bench_web_process() {
  local pid
  for pid in $(bench_tree "$1"); do
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = WebKitWebProces ] && { echo "$pid"; return 0; }
  done
  return 1
}

# Kills a process tree and reaps the root when it is our child.
bench_kill() {
  local pids
  pids=$(bench_tree "$1")
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null
  wait "$1" 2>/dev/null || true
}

# A left click on the program's tray icon: shows or hides its window.
bench_tray_activate() {
  local name="org.kde.StatusNotifierItem-$1-1" i
  for i in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.ListNames | grep -q "'$name'" && break
    sleep 0.1
  done
  gdbus call --session --dest "$name" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
}

# Waits until the file holds a line that starts with the text; prints its last field.
bench_wait_line() {
  local file=$1 text=$2 limit=${3:-60} i
  for i in $(seq $((limit * 50))); do
    if grep -q "^$text" "$file" 2>/dev/null; then
      grep "^$text" "$file" | head -1 | awk '{print $NF}'
      return 0
    fi
    sleep 0.02
  done
  return 1
}

# "median M, min A, max B" of numbers.
bench_stats() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %g, min %g, max %g (n=%d)", m, v[1], v[NR], NR}'
}

# Median of numbers.
bench_median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# a / b with two decimals.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
