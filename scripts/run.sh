#!/usr/bin/env bash
# Set up, build and start the tool (in build/run/, see start.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
exec bash "$ROOT/scripts/start.sh" "$@"
