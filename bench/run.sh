#!/usr/bin/env bash
# Builds Mirelune in Release and runs every benchmark, each figure beside its floor, then prints
# the table. PAIRS and WARMUPS set the start-up benchmark's runs (15 and 3 unless told).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build-bench
echo "bench: building in $build (Release)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mirelune mirelune-bench-micro mirelune-bench-fixture \
    mirelune-bench-floor mirelune-bench-startup

# The program keeps its files beside its executable: give it a folder of its own with the full
# catalogue and 1,000 favourites, and the floor a folder like it.
work=$(mktemp -d)
runtime=
trap 'rm -rf "$work" ${runtime:+"$runtime"}' EXIT
# The program claims its folder in the runtime folder, which a desktop session keeps in memory
# (/run/user/UID); without one, make one there too rather than time Qt's fallback on disk.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime=$(mktemp -d -p /dev/shm)
    export XDG_RUNTIME_DIR=$runtime
fi
mkdir "$work/program" "$work/floor"
cp "$build/mirelune/mirelune" "$work/program/"
"$build/bench/mirelune-bench-fixture" "$work/program" 1000
cp "$build/bench/mirelune-bench-floor" "$work/floor/"

echo "bench: inner figures"
"$build/bench/mirelune-bench-micro" | tee "$work/micro.txt"
echo "bench: start-up"
"$build/bench/mirelune-bench-startup" --pairs "${PAIRS:-15}" --warmups "${WARMUPS:-3}" \
    "$work/floor/mirelune-bench-floor" "$work/program/mirelune" | tee "$work/startup.txt"

echo
echo "| figure | median | floor | ratio | target |"
echo "| --- | --- | --- | --- | --- |"
grep -ho 'TABLE|.*' "$work/startup.txt" "$work/micro.txt" |
    awk -F'|' '{ printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }'
