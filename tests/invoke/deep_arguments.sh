#!/usr/bin/env bash
# tovrin_invoke with arguments nested past the depth limit (60,000 levels, about
# as deep as one command-line argument allows) answers the raw-payload error,
# and a command without arguments still answers.
#   deep_arguments.sh <tovrin_invoke>
set -euo pipefail
invoke=$1
dir=$(mktemp -d -t tovrin-invoke.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export TOVRIN_INVOKE_DIR=$dir

deep=$(python3 -c 'print("[" * 60000 + "]" * 60000)')
fail() { echo "FAIL: $*" >&2; exit 1; }

status=0
err=$("$invoke" delete_game "{\"id\":$deep}" 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 ]] || fail "delete_game exit status $status"
want='invalid args `id` for command `delete_game`: command delete_game expected a value for key id but the IPC call used a bytes payload'
[[ $err == "$want" ]] || fail "delete_game answered: ${err:0:300}"

out=$("$invoke" get_games "$deep") || fail "get_games exit status $?"
[[ $out == "[]" ]] || fail "get_games answered: ${out:0:300}"

at_limit=$(python3 -c 'print("[" * 126 + "]" * 126)')
status=0
err=$("$invoke" delete_game "{\"id\":$at_limit}" 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 && $err == 'invalid args `id` for command `delete_game`: invalid type: sequence, expected i64' ]] ||
  fail "at the limit: $status ${err:0:300}"
echo ok
