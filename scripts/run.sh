#!/usr/bin/env bash
# Builds Mirelune with its shipped catalogue and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh run
echo "run: starting build/mirelune/mirelune"
exec build/mirelune/mirelune
