#!/usr/bin/env bash
# Checks the hardening of a built program, read off the binary itself: a
# position-independent executable with RELRO and BIND_NOW, a stack protector
# (it calls __stack_chk_fail) and _FORTIFY_SOURCE (it calls glibc's checked
# *_chk variants).
#   check-hardening.sh <program>
set -euo pipefail
program=$1
fail() { echo "FAIL: $program: $*" >&2; exit 1; }
[ -x "$program" ] || fail "no such program"

readelf -hW "$program" | grep -Eq 'Type:[[:space:]]+DYN' || fail "not a position-independent executable"
readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "no RELRO segment"
dynamic=$(readelf -dW "$program")
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "not linked with BIND_NOW (-z now)"
symbols=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" { print $8 }')
grep -q '^__stack_chk_fail' <<<"$symbols" || fail "no stack protector (never calls __stack_chk_fail)"
checked=$(grep -E '^__[a-z0-9_]+_chk(@|$)' <<<"$symbols" | grep -v '^__stack_chk_fail' || true)
[ -n "$checked" ] || fail "no _FORTIFY_SOURCE (calls none of glibc's checked *_chk functions)"
echo "ok: PIE, RELRO, BIND_NOW, stack protector, fortified calls: $(sed 's/@.*//' <<<"$checked" | sort -u | tr '\n' ' ')"
