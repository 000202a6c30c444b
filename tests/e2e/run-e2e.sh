#!/usr/bin/env bash
# Runs one end-to-end test file against the real program: a fresh data and
# config folder, a private D-Bus session and a virtual display of its own:
# Xvfb, or for *.wayland.e2e.mjs a headless Wayland desktop (with-sway.sh).
#   run-e2e.sh <file.e2e.mjs>
# Needs TOVRIN_BIN (the program), TOVRIN_VERSION (the version project()
# gives it) and TOVRIN_SOURCE_DIR (the repository); ctest passes all three.
set -euo pipefail
test_file=$(realpath "$1")
: "${TOVRIN_BIN:?TOVRIN_BIN must name the program}"
: "${TOVRIN_VERSION:?TOVRIN_VERSION must name the version of the program}"
: "${TOVRIN_SOURCE_DIR:?TOVRIN_SOURCE_DIR must name the repository}"

work=$(mktemp -d -t tovrin-e2e.XXXXXX)
# Run at every end of this script, the test's status kept; so the test is run
# as a child below, never exec'd, which would drop the trap with this shell.
cleanup() {
  local status=$?
  rm -rf "$work"
  return "$status"
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export TOVRIN_E2E_WORK="$work"
export TOVRIN_SCREENSHOTS="${TOVRIN_SCREENSHOTS:-$TOVRIN_SOURCE_DIR/build/e2e-screenshots}"
# WebKit's sandbox and compositing do not work as root under Xvfb.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1 GTK_A11Y=none
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# A random first display number keeps parallel runs from racing for the same one.
# -noreset: otherwise the server resets when its last client leaves, and a
# program that starts in that moment cannot open the display.
case $test_file in
  *.wayland.e2e.mjs) dbus-run-session -- "$(dirname "$0")/with-sway.sh" node "$test_file" ;;
  *) dbus-run-session -- xvfb-run -a -n $((99 + RANDOM % 900)) -s "-screen 0 1280x800x24 -noreset" node "$test_file" ;;
esac
