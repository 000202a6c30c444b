#!/usr/bin/env bash
# `tovrin --version` and `tovrin --help` answer with no display and leave
# with 0, creating no data folder; the man page names the same options and
# environment as --help, carries the program's version, and man reads it
# without a warning (as lintian does). The README documents every variable.
#   check-usage.sh <program> <built man page> <source folder>
set -euo pipefail
program=$1
manpage=$2
source=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d -t tovrin-usage.XXXXXX)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(tovrin VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")

# No display, no bus, a home of its own: whatever the program made would be in it.
ask() {  # <option> -> its output in $work/<option>.out
  local status=0
  mkdir -p "$work/home"
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    "$program" "$1" >"$work/$1.out" 2>"$work/$1.err" || status=$?
  [ "$status" = 0 ] || fail "$1 left with $status: $(cat "$work/$1.err")"
  [ ! -s "$work/$1.err" ] || fail "$1 wrote to stderr: $(cat "$work/$1.err")"
  local made
  made=$(find "$work/home" -mindepth 1)
  [ -z "$made" ] || fail "$1 created $made"
}
ask --version
[ "$(cat "$work/--version.out")" = "Tovrin $version" ] || fail "--version says '$(cat "$work/--version.out")'"
ask --help
help=$work/--help.out
grep -q -- '--automation' "$help" || fail "--help does not name --automation"

python3 - "$help" "$manpage" "$source/README.md" "$version" <<'PY' || fail "the man page and --help differ"
import re, sys
help_path, man_path, readme_path, version = sys.argv[1:]
help_text = open(help_path, encoding="utf-8").read()
man = open(man_path, encoding="utf-8").read()
readme = open(readme_path, encoding="utf-8").read()

def section(text, start, end):
    m = re.search(start + r"(.*?)" + end, text, re.S)
    assert m, f"no section {start}"
    return m.group(1)

help_options = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", section(help_text, r"\nOptions:\n", r"\n\n")))
help_env = set(re.findall(r"^  ([A-Z][A-Z0-9_]+)\b", section(help_text, r"\nEnvironment:\n", r"\n\n"), re.M))
man_plain = man.replace("\\-", "-")
man_options = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", section(man_plain, r"\n\.SH OPTIONS\n", r"\n\.SH ")))
# The tags of the ENVIRONMENT section: the line after each .TP.
environment = section(man_plain, r"\n\.SH ENVIRONMENT\n", r"\n\.SH ")
man_env = set(re.findall(r"\b([A-Z][A-Z0-9_]{2,})\b", "\n".join(re.findall(r"^\.TP\n(.*)$", environment, re.M))))
problems = []
if help_options != man_options:
    problems.append(f"options: --help {sorted(help_options)}, man page {sorted(man_options)}")
if help_env != man_env:
    problems.append(f"environment: --help {sorted(help_env)}, man page {sorted(man_env)}")
for name in sorted(help_env):
    if not re.search(rf"\b{name}\b", readme):
        problems.append(f"the README does not document {name}")
th = re.search(r'^\.TH TOVRIN 1 "([^"]*)" "Tovrin ([^"]*)"', man, re.M)
if not th or th.group(2) != version:
    problems.append(f"the man page's .TH does not name version {version}")
assert len(help_env) >= 4 and {"--automation", "--help", "--version"} <= help_options, (help_options, help_env)
print("\n".join(problems), file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# What lintian runs on a man page: any warning of groff is a fault.
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man warns about $manpage: $warnings"
fi
echo "ok: --version, --help with no display and no data folder; the man page matches --help"
