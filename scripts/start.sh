#!/usr/bin/env bash
# Starts the built tool; run.sh sets up first. The tool keeps SoftCfg.ini in its working
# folder, so it runs in build/run/ and leaves nothing in the source tree or the caller's folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"

# Without a display Qt aborts with a message that does not say what to do. QT_QPA_PLATFORM
# (offscreen, vnc, ...) is the user's explicit choice of one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  run="scripts/run.sh"
  [ "$PWD" = "$ROOT" ] || run="$ROOT/scripts/run.sh"
  {
    echo "atconfig is a window program and needs a graphical session: neither DISPLAY nor"
    echo "WAYLAND_DISPLAY is set. Start it from a desktop session, or on a virtual display with:"
    echo "    xvfb-run -a bash $run"
  } >&2
  exit 1
fi
[ -x "$BUILD/atconfig" ] || { echo "$BUILD/atconfig is not built: run scripts/run.sh" >&2; exit 1; }
mkdir -p "$BUILD/run"
cd "$BUILD/run"
exec "$BUILD/atconfig" "$@"
