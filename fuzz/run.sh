#!/usr/bin/env bash
# Builds the fuzz targets and runs them all at once, each on a fresh copy of its seed corpus.
#   fuzz/run.sh [seconds [libFuzzer options...]]     e.g. fuzz/run.sh 600 -jobs=7 -workers=7
# FUZZ_TARGETS="favourites" runs only the targets named.
# Exits non-zero on any finding (crash, sanitizer report, broken invariant, hang, leak) and keeps
# the inputs that caused it in build-fuzz/findings/.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true

read -r -a targets <<<"${FUZZ_TARGETS:-catalogue favourites words}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

# Memory-backed when there is one: every save syncs its file to disk.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for target in "${targets[@]}"; do
    dir=$work/$target
    mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
    cp fuzz/corpus/"$target"/* "$dir/corpus/"
    # TMPDIR: the targets' application folders, removed with the rest of the run.
    (cd "$dir" && TMPDIR=$dir/tmp exec "$root/build-fuzz/fuzz/fuzz_$target" \
        -max_total_time="$seconds" -timeout=10 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/" "$@" corpus >log 2>&1) &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    dir=$work/$target
    rc=0
    wait "${pids[$i]}" || rc=$?
    # With -jobs the runs log to fuzz-N.log (which the parent's log repeats in part) and a
    # crashing job does not fail the parent.
    logs=("$dir"/fuzz-*.log)
    [ ${#logs[@]} -gt 0 ] || logs=("$dir"/log)
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)/\1/p' "${logs[@]}" |
        awk '{s += $1} END {print s + 0}')
    if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$dir/artifacts")" ]; then
        failed=1
        kept=$root/build-fuzz/findings/$target
        mkdir -p "$kept"
        cp "$dir"/artifacts/* "$kept"/ 2>/dev/null || true
        echo "fuzz: $target: FINDING after $runs executions; inputs kept in build-fuzz/findings/$target"
        tail -n 40 "$dir"/log "${logs[@]}"
    else
        echo "fuzz: $target: no finding in $runs executions"
    fi
done
exit "$failed"
