#!/usr/bin/env bash
# Installs what is missing (as root), then configures and builds into ./build.
# Run by run.sh and test.sh; a second run reuses the build folder. It prints one line a step:
# the package manager's and the configure step's output go to a log (build/setup.log), whose
# end is shown when a step fails. The compiler's output stays on the terminal.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"

# One package a line in packages.txt, each with what calls it.
mapfile -t PKGS < <(sed 's/#.*//' "$ROOT/scripts/packages.txt" | tr -s ' \t' '\n' | grep .)

# Each run appends, so the first install's output outlives the runs after it.
LOG="$BUILD/setup.log"
if ! mkdir -p "$BUILD" 2>/dev/null || ! : 2>/dev/null >>"$LOG"; then
  LOG="$(mktemp /tmp/atconfig-setup.XXXXXX.log)"
fi
[ "$(stat -c %s "$LOG")" -lt 1000000 ] || : >"$LOG"
echo "== $(date '+%F %T') setup" >>"$LOG"

step() { echo "setup: $*"; }
# Runs one step with its output in the log; on failure shows the log's end and stops.
logged() {
  local what=$1; shift
  if ! "$@" >>"$LOG" 2>&1 </dev/null; then
    echo "setup: $what failed; the last 30 lines of $LOG:" >&2
    tail -n 30 "$LOG" >&2
    exit 1
  fi
}

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ]; then
    n=${#missing[@]}
    step "installing $n Debian package$( ((n == 1)) || echo s) (output in $LOG): ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Services some packages bring (tftpd-hpa) must not start and take port 69. A policy
    # already in place (container images have one) is left as it is.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
      printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
      chmod +x /usr/sbin/policy-rc.d
      trap 'rm -f /usr/sbin/policy-rc.d' EXIT
    fi
    # A fresh machine may still be busy with its own updates: wait for the lock.
    logged "apt-get update" apt-get -o DPkg::Lock::Timeout=600 update
    logged "apt-get install" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

step "configuring $BUILD"
logged "cmake (configure)" cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Headers added since the last build must reach moc: make automoc scan again.
find "$BUILD" -maxdepth 2 -path '*_autogen/timestamp' -delete 2>/dev/null || true
step "building in $BUILD"
cmake --build "$BUILD" -j"$(nproc)"
