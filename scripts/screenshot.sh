#!/usr/bin/env bash
# Saves a screenshot of the window with a filled parameter grid:
# scripts/screenshot.sh [OUT.png [--locale ID]]
# Runs under Xvfb; simulated modules on loopback announce themselves to the window (nothing is
# broadcast), one of them is queried, two are selected.
# scripts/screenshot.sh --guide DIR --locale ID: the user guide's scenes (scripts/guide_shots.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"
MODE=()
if [ "${1:-}" = --guide ]; then
  MODE=(--guide)
  shift
  OUT="$(realpath -m "$1")"
  mkdir -p "$OUT"
else
  OUT="$(realpath -m "${1:-$ROOT/docs/screenshot.png}")"
  mkdir -p "$(dirname "$OUT")"
fi
shift || true
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    # A window manager, when there is one, draws the title bar and honours "maximized".
    if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & sleep 0.5; fi
    "$0" "$@"
' "$BUILD/atconfig-shots" "${MODE[@]}" "$OUT" "$@"
