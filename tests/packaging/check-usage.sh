#!/usr/bin/env bash
# `tovrin --version` and `tovrin --help` answer with no display and leave
# with 0, creating no data folder; a mistyped option leaves with 2 and the
# usage, still before any display or data folder. --help, the man page and
# the README name the options, the environment and the data folder's files
# of data/usage.txt; the man page carries the program's version, and man
# reads it without a warning (as lintian does).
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
ask() {  # <option> [<status>, default 0] -> its output in $work/<option>.out and .err
  local status=0
  mkdir -p "$work/home"
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    "$program" "$1" >"$work/$1.out" 2>"$work/$1.err" || status=$?
  [ "$status" = "${2:-0}" ] || fail "$1 left with $status, not ${2:-0}: $(cat "$work/$1.err")"
  if [ "$status" = 0 ]; then
    [ ! -s "$work/$1.err" ] || fail "$1 wrote to stderr: $(cat "$work/$1.err")"
  else
    [ ! -s "$work/$1.out" ] || fail "$1 wrote to stdout: $(cat "$work/$1.out")"
  fi
  local made
  made=$(find "$work/home" -mindepth 1)
  [ -z "$made" ] || fail "$1 created $made"
}
ask --version
[ "$(cat "$work/--version.out")" = "Tovrin $version" ] || fail "--version says '$(cat "$work/--version.out")'"
ask --help
help=$work/--help.out
grep -q -- '--automation' "$help" || fail "--help does not name --automation"
# A mistyped option: what is wrong, then the usage --help begins with.
ask --bogus 2
grep -qx "tovrin: unknown option '--bogus'" "$work/--bogus.err" || fail "--bogus says: $(cat "$work/--bogus.err")"
grep -qxF "$(head -n 1 "$help")" "$work/--bogus.err" || fail "--bogus does not show the usage: $(cat "$work/--bogus.err")"

python3 - "$help" "$manpage" "$source/README.md" "$source/data/usage.txt" "$version" <<'PY' || fail "--help, the man page, the README and data/usage.txt differ"
import re, sys
help_path, man_path, readme_path, usage_path, version = sys.argv[1:]
help_text = open(help_path, encoding="utf-8").read()
man = open(man_path, encoding="utf-8").read()
readme = open(readme_path, encoding="utf-8").read()

def section(text, start, end):
    m = re.search(start + r"(.*?)" + end, text, re.S)
    assert m, f"no section {start}"
    return m.group(1)

def names(text):
    return {name.strip() for name in text.split(", ") if name.strip()}

# The one list: kind -> the names of its entries.
usage = {"option": set(), "environment": set(), "file": set()}
for line in open(usage_path, encoding="utf-8"):
    if line.strip() and not line.startswith("#"):
        kind, entry_names, _ = (part.strip() for part in line.split(" | "))
        usage[kind] |= names(entry_names)

# --help: under each heading, a line indented by two spaces starts an entry,
# its names up to two spaces.
def help_names(heading):
    entries = re.findall(r"^  (\S.*?)(?:  |$)", section(help_text, r"\n" + heading + r"\n", r"\n\n"), re.M)
    return set().union(*(names(e) for e in entries))

# The man page: the tag line after each .TP, its quoted parts the roman
# between bold names; a file's tag is its path in the data folder.
def man_names(heading):
    tags = re.findall(r"^\.TP\n\.[A-Z]+ (.*)$", section(man.replace("\\-", "-"), r"\n\.SH " + heading + r"\n", r"\n\.SH "), re.M)
    found = set()
    for tag in tags:
        found |= {word for word in re.findall(r'"[^"]*"|\S+', tag) if not word.startswith('"')}
    return {re.sub(r"^~/\.local/share/tovrin/", "", n) for n in found} - {""}

def bullet(start):
    m = re.search(r"^- (" + re.escape(start) + r".*?)(?=^- |^$|^#)", readme, re.S | re.M)
    assert m, f"the README has no bullet '- {start}'"
    return m.group(1)

problems = []
for kind, heading, man_heading in [("option", "Options:", "OPTIONS"), ("environment", "Environment:", "ENVIRONMENT"),
                                   ("file", r"Files, in the data folder:", "FILES")]:
    for where, found in [("--help", help_names(heading)), ("the man page", man_names(man_heading))]:
        if found != usage[kind]:
            problems.append(f"{kind}: data/usage.txt {sorted(usage[kind])}, {where} {sorted(found)}")
# The README: its bullet on --help names the variables, its bullet on the data
# folder the files; the long options are in the first.
usage_bullet = bullet("`tovrin --help` lists")
readme_env = set(re.findall(r"`([A-Z][A-Z0-9_]{2,})`", usage_bullet))
if readme_env != usage["environment"]:
    problems.append(f"environment: data/usage.txt {sorted(usage['environment'])}, the README {sorted(readme_env)}")
for option in sorted(o for o in usage["option"] if o.startswith("--")):
    if option not in usage_bullet:
        problems.append(f"the README's bullet on --help does not name {option}")
readme_files = {f for f in re.findall(r"`([^`]+)`", bullet("Data lives in")) if not re.search(r"[$~]|/tovrin", f)}
if readme_files != usage["file"]:
    problems.append(f"files: data/usage.txt {sorted(usage['file'])}, the README {sorted(readme_files)}")
th = re.search(r'^\.TH TOVRIN 1 "([^"]*)" "Tovrin ([^"]*)"', man, re.M)
if not th or th.group(2) != version:
    problems.append(f"the man page's .TH does not name version {version}")
assert len(usage["environment"]) >= 4 and {"--automation", "--help", "--version"} <= usage["option"], usage
print("\n".join(problems), file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# What lintian runs on a man page: any warning of groff is a fault.
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man warns about $manpage: $warnings"
fi
echo "ok: --version, --help with no display and no data folder, a mistake with 2; --help, the man page and the README match data/usage.txt"
