#!/usr/bin/env bash
# Set up, build and run every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
cd "$BUILD"
ctest --output-on-failure -j2 "$@"
