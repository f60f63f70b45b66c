#!/usr/bin/env bash
# Builds Mirelune and runs every test.
#   scripts/test.sh              everything: the tests, a short fuzzing run, the sanitizers
#   scripts/test.sh --stress N   only the end-to-end tests, N rounds, with one busy process per
#                                core beside them; logs in build/stress/
set -euo pipefail
cd "$(dirname "$0")/.."

stress() { # stress ROUNDS
    local rounds=$1 cores failed=0 round start took
    cores=$(nproc)
    mkdir -p build/stress
    rm -f build/stress/round-*.log
    # The load: a busy loop on every core the tests may use, for as long as the rounds last.
    local load=()
    trap 'kill "${load[@]}" 2>/dev/null || true' EXIT
    for _ in $(seq "$cores"); do
        (while :; do :; done) &
        load+=($!)
    done
    echo "test: $rounds rounds of the end-to-end tests, -j $cores, beside $cores busy processes"
    for round in $(seq "$rounds"); do
        start=$(date +%s)
        if ctest --preset default -L e2e -j "$cores" >"build/stress/round-$round.log" 2>&1; then
            echo "test: round $round passed in $(($(date +%s) - start)) s"
        else
            failed=$((failed + 1))
            took=$(($(date +%s) - start))
            echo "test: round $round FAILED in $took s (build/stress/round-$round.log):"
            sed -n '/The following tests FAILED/,$p' "build/stress/round-$round.log" | grep -E '^\s+[0-9]+ - ' || true
        fi
    done
    echo "test: $failed of $rounds rounds failed"
    [ "$failed" -eq 0 ]
}

if [ "${1:-}" = --stress ]; then
    [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || {
        echo "usage: $0 [--stress ROUNDS]" >&2
        exit 2
    }
    scripts/build.sh test
    stress "$2"
    exit
fi
[ $# -eq 0 ] || {
    echo "usage: $0 [--stress ROUNDS]" >&2
    exit 2
}

scripts/build.sh test
echo "test: running the tests"
ctest --preset default -j "$(nproc)"
echo "test: fuzzing each target for 60 s"
fuzz/run.sh 60
echo "test: the unit and window tests under ASan and UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan
for dir in data/tests ui/tests app/tests; do
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir "build-asan/$dir" --output-on-failure --no-tests=error -j "$(nproc)"
done
