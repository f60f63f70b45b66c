#!/usr/bin/env bash
# Builds Mirelune and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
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
