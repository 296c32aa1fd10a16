#!/usr/bin/env bash
# Starts the built tool under Xvfb and saves a screenshot: scripts/screenshot.sh [OUT.png] [ARGS...]
# The tool runs in a scratch folder (its SoftCfg.ini stays there) and is closed with SIGTERM.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"
OUT="$(realpath -m "${1:-$ROOT/docs/screenshot.png}")"
shift || true
mkdir -p "$(dirname "$OUT")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    # A window manager, when there is one, draws the title bar and honours "maximized".
    if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & sleep 0.5; fi
    "$0" "$@" & pid=$!
    sleep "${SHOT_DELAY:-4}"
    import -window root "'"$OUT"'"
    kill -TERM $pid; wait $pid
' "$BUILD/atconfig" "$@"
echo "saved $OUT"
