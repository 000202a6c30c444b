#!/usr/bin/env bash
# Checks the hardening of a built program, read off the binary itself: a
# position-independent executable with RELRO and BIND_NOW, a stack protector
# (it calls __stack_chk_fail) and _FORTIFY_SOURCE (it calls glibc's checked
# *_chk variants), then as Debian's hardening-check sees it, every line of
# which must pass (control-flow protection among them, where the compiler
# has it; branch protection on AArch64).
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
command -v hardening-check >/dev/null || fail "hardening-check is missing (devscripts; scripts/setup installs it)"
# Its control-flow line reads the x86 IBT and SHSTK marks, which the linker
# keeps only when every object has them: where the C library's own start
# files lack them (Debian 12), no program can pass it, and forcing the marks
# would claim a protection the start code does not have.
skip=()
start_file=$(${CC:-cc} -print-file-name=Scrt1.o)
if ! readelf -n "$start_file" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
  echo "hardening-check: control flow integrity not asked for: $start_file has no IBT and SHSTK marks" >&2
  skip=(--nocfprotection)
fi
# Branch protection (BTI and PAC) exists on AArch64 alone, but newer
# hardening-check (Debian 13) asks every program for it.
options=$(hardening-check --help 2>&1 || true)
if ! readelf -hW "$program" | grep -Eq 'Machine:[[:space:]]+AArch64' && grep -q -- --nobranchprotection <<<"$options"; then
  echo "hardening-check: branch protection not asked for: $program is not an AArch64 program" >&2
  skip+=(--nobranchprotection)
fi
hardening-check "${skip[@]}" "$program" >&2 || fail "hardening-check refuses it"
echo "ok: PIE, RELRO, BIND_NOW, stack protector, fortified calls: $(sed 's/@.*//' <<<"$checked" | sort -u | tr '\n' ' ')"
