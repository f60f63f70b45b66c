#!/usr/bin/env bash
# Installs what is missing and builds Mirelune in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "build: configuring and building in build/"
cmake --preset default >/dev/null
cmake --build --preset default
