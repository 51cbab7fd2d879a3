#!/usr/bin/env bash
# The manual pages as man shows them: no formatter warning, and each names what the program's
# own --help names (its commands or options).
# Usage: manpages_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
build=$2 version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || fail "man is missing (scripts/deps.sh installs man-db)"
declare -A program=([zv3840]=cli/zv3840 [zv3840-eval]=app/zv3840-eval
                    [zv3840-serial-emu]=tools/zv3840-serial-emu)
for name in "${!program[@]}"; do
    page=$build/packaging/man/$name.1.gz
    [[ -f $page ]] || fail "no $page"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$name.1: $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    grep -q "^       $name - " <<< "$text" || fail "$name.1 has no NAME line for $name"
    grep -q "$version" <<< "$text" || fail "$name.1 does not name version $version"
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$build/${program[$name]}" --help) ||
        fail "$name --help failed"
    # The options (-x, --name) and commands (a word alone at the start of an indented line).
    while read -r word; do
        grep -qF -- "$word" <<< "$text" || fail "$name.1 does not mention $word"
    done < <(grep -oE -- '^  (-[a-z], )?--[a-z-]+|^  [a-z][a-z-]+' <<< "$help" |
             sed -E 's/^  (-[a-z], )?//')
done
echo "1 passed, 0 failed"
