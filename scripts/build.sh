#!/usr/bin/env bash
# Installs what is missing and builds Mirelune in build/.
#   scripts/build.sh run    the program and its tools only
#   scripts/build.sh test   everything, the tests included
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}
scripts/setup.sh "$mode"
tests=ON
[ "$mode" = run ] && tests=OFF
echo "build: configuring and building in build/ (tests $tests)"
cmake --preset default -DMIRELUNE_TESTS=$tests >/dev/null
cmake --build --preset default
