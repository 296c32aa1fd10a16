#!/usr/bin/env bash
# Builds the Debian package build/atconfig_VERSION_ARCH.deb (after the usual set-up and build).
# Install it with: apt install ./build/atconfig_*.deb
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
echo "package: building the Debian package (output in $BUILD/package.log)"
if ! cpack --config "$BUILD/CPackConfig.cmake" -B "$BUILD" >"$BUILD/package.log" 2>&1; then
  echo "package: cpack failed; the last 30 lines of $BUILD/package.log:" >&2
  tail -n 30 "$BUILD/package.log" >&2
  exit 1
fi
ls "$BUILD"/atconfig_*.deb
