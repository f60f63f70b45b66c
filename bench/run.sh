#!/usr/bin/env bash
# Builds Mirelune in Release and runs every benchmark, each figure beside its floor, then prints
# the table. PAIRS and WARMUPS set the start-up benchmark's rounds (15 and 3 unless told), ROUNDS
# the search service's (15).
#   bench/run.sh [--ab OLD_PROGRAM]   (or AB=OLD_PROGRAM bench/run.sh)
# With an older build's executable, the start-up benchmark times this build against it too, in
# the same alternating run (A/B).
set -euo pipefail
before=${AB:-}
while [ $# -gt 0 ]; do
    case "$1" in
    --ab)
        [ $# -ge 2 ] || { echo "usage: $0 [--ab OLD_PROGRAM]" >&2; exit 2; }
        before=$2
        shift 2
        ;;
    *)
        echo "usage: $0 [--ab OLD_PROGRAM]" >&2
        exit 2
        ;;
    esac
done
if [ -n "$before" ]; then
    [ -x "$before" ] || { echo "bench: $before is not an executable" >&2; exit 2; }
    before=$(realpath "$before")
fi
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build-bench
echo "bench: building in $build (Release)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mirelune mirelune-bench-micro mirelune-bench-fixture \
    mirelune-bench-floor mirelune-bench-floor-ja mirelune-bench-startup mirelune-search \
    mirelune-bench-search

# The program keeps its files beside its executable: give it a folder of its own with the full
# catalogue and 1,000 favourites, the older build one like it, and each floor a folder too.
work=$(mktemp -d)
runtime=
trap 'rm -rf "$work" ${runtime:+"$runtime"}' EXIT
# The program claims its folder in the runtime folder, which a desktop session keeps in memory
# (/run/user/UID); without one, make one there too rather than time Qt's fallback on disk.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime=$(mktemp -d -p /dev/shm)
    export XDG_RUNTIME_DIR=$runtime
fi
mkdir "$work/program" "$work/floor" "$work/floor-ja"
cp "$build/mirelune/mirelune" "$work/program/"
"$build/bench/mirelune-bench-fixture" "$work/program" 1000
cp "$build/bench/mirelune-bench-floor" "$work/floor/"
cp "$build/bench/mirelune-bench-floor-ja" "$work/floor-ja/"
compare=(--floor "$work/floor/mirelune-bench-floor"
    --japanese-floor "$work/floor-ja/mirelune-bench-floor-ja")
if [ -n "$before" ]; then
    mkdir "$work/before"
    cp "$before" "$work/before/mirelune"
    "$build/bench/mirelune-bench-fixture" "$work/before" 1000
    compare+=(--before "$work/before/mirelune")
fi

echo "bench: inner figures"
"$build/bench/mirelune-bench-micro" | tee "$work/micro.txt"
# A desktop session has a session bus, which Qt asks at start-up (accessibility); without one,
# each start would launch a bus of its own for the display (dbus-launch), which no desktop does.
session=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    session=(dbus-run-session --)
fi
echo "bench: start-up"
"${session[@]}" "$build/bench/mirelune-bench-startup" --pairs "${PAIRS:-15}" \
    --warmups "${WARMUPS:-3}" "${compare[@]}" "$work/program/mirelune" | tee "$work/startup.txt"

# The desktop's search service: with the full catalogue and 1,000 favourites, and with the
# shipped catalogue and its words.
echo "bench: the search service"
mkdir "$work/full" "$work/shipped"
cp "$build/mirelune/mirelune-search" "$work/full/"
"$build/bench/mirelune-bench-fixture" "$work/full" 1000
cp "$build/mirelune/mirelune-search" "$build/mirelune/data.hed" "$work/shipped/"
if [ -f "$build/mirelune/words.txt" ]; then cp "$build/mirelune/words.txt" "$work/shipped/"; fi
"$build/bench/mirelune-bench-search" --rounds "${ROUNDS:-15}" "$work/full" "$work/shipped" |
    tee "$work/search.txt"

echo
echo "| figure | median | floor | ratio | target |"
echo "| --- | --- | --- | --- | --- |"
grep -ho 'TABLE|.*' "$work/startup.txt" "$work/micro.txt" "$work/search.txt" |
    awk -F'|' '{ printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }'
