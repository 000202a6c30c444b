#!/usr/bin/env bash
# Runs a command on a headless Wayland desktop: sway with wlroots' headless
# backend and software rendering, one 1280 × 800 output, no input devices.
# The command gets WAYLAND_DISPLAY and SWAYSOCK (for swaymsg); sway ends with
# it. Sway refuses to run as root, so under root it runs as the user nobody
# (root's clients still reach its socket).
#   with-sway.sh <command...>
set -euo pipefail
runtime=$(mktemp -d -t tovrin-sway.XXXXXX)
printf 'output HEADLESS-1 resolution 1280x800\ndefault_border none\n' >"$runtime/config"
chmod 644 "$runtime/config"
chmod 700 "$runtime"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$runtime"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
env XDG_RUNTIME_DIR="$runtime" HOME="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as[@]}" sway -c "$runtime/config" >"$runtime/sway.log" 2>&1 &
sway=$!
cleanup() {
  kill "$sway" 2>/dev/null || true
  wait "$sway" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
for _ in $(seq 100); do
  socket=$(compgen -G "$runtime/sway-ipc.*.sock" || true)
  [ -n "$socket" ] && [ -S "$runtime/wayland-1" ] && break
  kill -0 "$sway" 2>/dev/null || { cat "$runtime/sway.log" >&2; echo "with-sway: sway did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$socket" ] || { cat "$runtime/sway.log" >&2; echo "with-sway: no sway socket after 10 s" >&2; exit 1; }
export WAYLAND_DISPLAY=$runtime/wayland-1 SWAYSOCK=$socket GDK_BACKEND=wayland
status=0
"$@" || status=$?
exit "$status"
