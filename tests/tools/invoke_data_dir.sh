#!/usr/bin/env bash
# tovrin_invoke with TOVRIN_INVOKE_DIR keeps everything in that folder (the
# database, the icon cache) and never writes into the user's data folder.
#   invoke_data_dir.sh <tovrin_invoke>
set -euo pipefail
invoke=$1
work=$(mktemp -d -t tovrin-invoke.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/user-data HOME=$work/home
try=$work/try
fail() { echo "FAIL: $*" >&2; exit 1; }

icon=$(TOVRIN_INVOKE_DIR=$try "$invoke" extract_icon '{"exePath":"/bin/sh"}')
case $icon in
  "\"$try/icons/"*'.png"') ;;
  *) fail "the icon is answered outside $try/icons: $icon" ;;
esac
file=${icon#\"}
file=${file%\"}
[ -f "$file" ] || fail "no icon file $file"
info=$(TOVRIN_INVOKE_DIR=$try "$invoke" get_app_info)
[[ $info == *"\"data_dir\":\"$try\""* ]] || fail "get_app_info names another folder: $info"
[ -f "$try/data.db" ] || fail "no database in $try"
[ "$(stat -c %a "$try")" = 700 ] || fail "$try is not the user's alone: $(stat -c %a "$try")"
[ ! -e "$XDG_DATA_HOME/tovrin" ] || fail "wrote into the user's data folder: $(find "$XDG_DATA_HOME")"
echo "ok: everything in $try"
