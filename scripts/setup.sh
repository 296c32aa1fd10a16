#!/usr/bin/env bash
# Installs what is missing (as root), then configures and builds into ./build.
# Sourced or run by run.sh and test.sh; a second run reuses the build folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"

PKGS=(qt6-base-dev qt6-serialport-dev libsqlite3-dev cmake g++ make python3
      xvfb xauth fonts-wqy-microhei socat curl atftp iproute2 tftpd-hpa imagemagick openbox clang-format)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # Services some packages bring (tftpd-hpa) must not start and take port 69.
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d; chmod +x /usr/sbin/policy-rc.d
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
    rm -f /usr/sbin/policy-rc.d
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Headers added since the last build must reach moc: make automoc scan again.
find "$BUILD" -maxdepth 2 -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$BUILD" -j"$(nproc)"
