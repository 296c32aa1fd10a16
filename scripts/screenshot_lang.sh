#!/usr/bin/env bash
# Screenshots of the window in Chinese and in English: docs/lang-zh.png, docs/lang-en.png.
# The same scene as scripts/screenshot.sh (no search, nothing broadcast), in each language.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for shot in zh:2052 en:0; do
  bash "$ROOT/scripts/screenshot.sh" "$ROOT/docs/lang-${shot%%:*}.png" --locale "${shot#*:}"
done
