#!/usr/bin/env bash
# TFTP windows over a link with 1 ms each way (a relay; these kernels have no netem): a 16 MiB
# image to Debian's atftp at windowsize 16 against windowsize 1, then this server against
# Debian's atftpd with the same client, window and relay. atftpd conflicts with tftpd-hpa, so
# it is unpacked, not installed. Runs in pairs (A B A B ...: a drifting machine moves both) and
# prints each pair's seconds and the median ratio; asserts nothing. Root (private network namespaces).
#   bash bench/bench_tftp_window.sh [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD:-$ROOT/build}"
RUNS=${1:-3}
BIN="$BUILD/bench_tftp_window"
[ -x "$BIN" ] || { echo "build first: $BIN is missing" >&2; exit 1; }
CACHE="$BUILD/bench-atftpd"
ATFTPD="$CACHE/usr/sbin/atftpd"
if [ ! -x "$ATFTPD" ]; then
  mkdir -p "$CACHE"
  (cd "$CACHE" && apt-get download atftpd >/dev/null && dpkg-deb -x atftpd_*.deb .)
fi
# Seconds of the transfer that one run prints.
secs() { "$BIN" "$@" 2>/dev/null | sed -n 's/.*: \([0-9.]*\) s,.*/\1/p'; }
pairs() {
  local label=$1 a=$2 b=$3 ratios=() i ta tb
  echo "== $label"
  for ((i = 1; i <= RUNS; i++)); do
    # shellcheck disable=SC2086 # the options are words
    ta=$(secs $a)
    # shellcheck disable=SC2086
    tb=$(secs $b)
    [ -n "$ta" ] && [ -n "$tb" ] || { echo "run $i failed"; continue; }
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.3f", a / b }')")
    echo "run $i: A $ta s, B $tb s, A/B ${ratios[-1]}"
  done
  ((${#ratios[@]})) || return 0
  printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { printf "median A/B %.3f over %d pairs\n", r[int((NR + 1) / 2)], NR }'
}
pairs "windowsize 16 (A) against windowsize 1 (B), this server" "--server tool --window 16" "--server tool --window 1"
pairs "this server (A) against atftpd (B), windowsize 16" "--server tool --window 16" "--server $ATFTPD --window 16"
