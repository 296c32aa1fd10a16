#!/usr/bin/env bash
# Prints how long atconfig-cli upgrade takes for one simulated module alone and for ten side
# by side (each module in a namespace of its own made here), with a 2 MB image: first with
# modules that acknowledge each block at once (the simulators then compete for the CPU), then
# with a bootloader's flash write of BLOCK-MS per block. Needs root; not run by ctest.
#   bash bench/bench_upgrade_many.sh [BUILD-DIR] [MODULES] [BLOCK-MS]
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
export ATCONFIG_SOURCE_DIR=$SRC ATCONFIG_BUILD_DIR=${1:-$SRC/build}
N=${2:-10}
BLOCK_MS=${3:-1}
. "$SRC/tests/e2e/netns_lib.sh"
. "$SRC/tests/e2e/fwup_modules_lib.sh"
netns_can_run || exit 1
netns_init
fwup_modules_setup "$N" || exit 1
{ printf 'AB12'; head -c $((2 * 1024 * 1024)) /dev/urandom; } >"$WORK/fw.bin"
run() { # label, then cli targets
    local label=$1 s e rc i spec=(); shift
    fwup_modules_reset
    for ((i = 1; i <= N; i++)); do spec+=("$i:--block-delay $DELAY"); done
    fwup_modules_start 41423132 "${spec[@]}"
    s=$(date +%s%N)
    netns_exec tool "$ATCONFIG_BUILD_DIR/atconfig-cli" upgrade --no-search "$@" --file "$WORK/fw.bin" >"$WORK/out" 2>&1
    rc=$?
    e=$(date +%s%N)
    # The others were not asked; let their wait end.
    for p in "${FW_PIDS[@]}"; do kill "$p" 2>/dev/null; done
    fwup_modules_wait
    T=$(awk -v ns=$((e - s)) 'BEGIN { printf "%.3f", ns / 1e9 }')
    printf '%-28s %7.2f s  exit %d  ok %d\n' "$label" "$T" "$rc" "$(grep -c $'\tok' "$WORK/out")"
}
args=()
for ((i = 1; i <= N; i++)); do args+=(--ip "10.81.$i.2" --mac "${FW_MACS[10.81.$i.2]}"); done
for DELAY in 0 "$BLOCK_MS"; do
    echo "-- each block acknowledged after $DELAY ms"
    run "1 module" --ip 10.81.1.2 --mac "${FW_MACS[10.81.1.2]}"
    one=$T
    run "$N modules side by side" "${args[@]}"
    awk -v t="$T" -v one="$one" 'BEGIN { printf "ratio %.2f (target <= 1.5)\n", t / one }'
done
