#!/usr/bin/env bash
# Makes the screenshots of the user guide (docs/guide/*.png) again: the real window under Xvfb
# with the demo modules on loopback (nothing is broadcast), every scene in English and the
# window once in Chinese. scripts/guide_shots.sh [DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/docs/guide}"
for locale in 0 2052; do
  bash "$ROOT/scripts/screenshot.sh" --guide "$OUT" --locale "$locale"
done
