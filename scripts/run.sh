#!/usr/bin/env bash
# Builds Mirelune with its shipped catalogue and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "run: building"
cmake --preset default >/dev/null
cmake --build --preset default
echo "run: starting build/mirelune/mirelune"
exec build/mirelune/mirelune
