#!/usr/bin/env bash
# Checks that each executable that ships was built hardened, as Debian's hardening=+all builds
# it: position-independent, read-only relocations bound at start (BIND_NOW), the stack
# protector and glibc's fortified functions linked in.
# Usage: hardened_test.sh PROGRAM [EXECUTABLE...]
# Fortified functions are looked for in PROGRAM only: glibc swaps one in only where a call can
# be checked (the program's fprintf), and a small tool may make no such call at all.
set -euo pipefail
command -v readelf >/dev/null || {
    echo "SKIP: readelf is missing (binutils)"
    exit 77
}
# readelf's words are read below: in English, whatever the user's locale (「型:」 in Japanese).
readelf() { LC_ALL=C command readelf "$@"; }
status=0
for exe in "$@"; do
    name=$(basename "$exe")
    problems=()
    header=$(readelf --file-header --wide "$exe")
    dynamic=$(readelf --dynamic --wide "$exe")
    segments=$(readelf --program-headers --wide "$exe")
    symbols=$(readelf --dyn-syms --wide "$exe" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
    grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" ||
        problems+=("not a position-independent executable")
    grep -q GNU_RELRO <<<"$segments" || problems+=("no RELRO segment")
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || problems+=("no BIND_NOW")
    grep -qx __stack_chk_fail <<<"$symbols" || problems+=("no stack protector (__stack_chk_fail)")
    fortified=$(grep -E '^__[a-z0-9_]+_chk$' <<<"$symbols" | grep -vx __stack_chk_fail |
        sort -u | tr '\n' ' ') || true
    [ -n "$fortified" ] || [ "$exe" != "$1" ] || problems+=("no fortified function (__*_chk)")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "$name: hardened${fortified:+; fortified: $fortified}"
    else
        status=1
        for problem in "${problems[@]}"; do
            echo "FAIL: $name: $problem" >&2
        done
    fi
done
exit $status
