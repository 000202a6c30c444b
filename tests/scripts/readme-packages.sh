#!/usr/bin/env bash
# The README names each of scripts/setup's lists of Debian packages (build,
# test, run time) exactly as setup installs them, so a packager can take the
# Build-Depends from the README.
#   readme-packages.sh <source folder>
set -euo pipefail
source=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
# The README's bullet "- **<label>**...;" up to the next bullet or blank line: its `names`.
readme_list() {  # <label>
  awk -v label="**$1**" '
    index($0, "- " label) == 1 { on = 1 }
    on && (/^$/ || (/^- / && index($0, "- " label) != 1)) { exit }
    on { print }' "$source/README.md" | tr '\n' ' ' | grep -o '`[^`]*`' | tr -d '`' | tr ' ' '\n' | grep -Ev '^(-dev)?$' |
    grep -Ev '^(scripts/run|ui/|\.)' | sort -u
}
for pair in build:build test:test runtime:"run time"; do
  list=${pair%%:*} label=${pair#*:}
  expected=$( (cd "$source" && scripts/setup --list "$list"; [ "$list" != build ] || printf 'nodejs\nnpm\n') | sort -u)
  [ -n "$expected" ] || fail "scripts/setup --list $list printed nothing"
  diff <(echo "$expected") <(readme_list "$label") >/dev/null ||
    fail "the README's $label list differs from scripts/setup's (< setup, > README):
$(diff <(echo "$expected") <(readme_list "$label"))"
done
echo "ok: the README names setup's build, test and run-time packages"
