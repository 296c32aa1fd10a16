#!/usr/bin/env bash
# Screenshots of the window in Chinese and in English: docs/lang-zh.png, docs/lang-en.png.
# The tool runs from a scratch program folder whose "Cfg.ini" names the language; no search
# is made, so nothing is broadcast.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"
PROG="$(mktemp -d)"
trap 'rm -rf "$PROG"' EXIT
cp "$BUILD/atconfig" "$BUILD/data.db" "$PROG/"
for shot in zh:2052 en:0; do
  printf '[System]\nLocale=%s\n' "${shot#*:}" > "$PROG/Cfg.ini"
  ATCONFIG_BUILD="$PROG" bash "$ROOT/scripts/screenshot.sh" "$ROOT/docs/lang-${shot%%:*}.png"
done
