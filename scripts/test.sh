#!/usr/bin/env bash
# Builds Mirelune and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "test: building"
cmake --preset default >/dev/null
cmake --build --preset default
echo "test: running the tests"
ctest --preset default -j "$(nproc)"
