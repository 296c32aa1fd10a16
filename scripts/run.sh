#!/usr/bin/env bash
# Set up, build and start the tool.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
exec "${ATCONFIG_BUILD:-$ROOT/build}/atconfig" "$@"
