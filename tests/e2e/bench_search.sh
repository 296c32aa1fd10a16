#!/usr/bin/env bash
# Sets up the namespaces for bench/bench_search.cpp and runs it (as root; not a ctest test):
# a tool namespace and a module namespace where the simulator plays MODULES modules, each on
# its own address of one subnet, all answering the broadcast search.
#   ATCONFIG_BUILD_DIR=build bash tests/e2e/bench_search.sh
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${ATCONFIG_BUILD_DIR:-$ROOT/build}"
. "$ROOT/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
MODULES=${MODULES:-1000}
netns_init

netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.63.0.1/16 10.63.0.2/16 || exit 1
VB=$NS_LAST_B
SPECS=()
left=$MODULES; block=1
while [ "$left" -gt 0 ]; do
    n=$(( left > 250 ? 250 : left ))
    netns_addrs mods "$VB" "10.63.$block" 1 "$n" 16 || exit 1
    SPECS+=(--udp "10.63.$block.1-10.63.$block.$n/16")
    left=$((left - n)); block=$((block + 1))
done
netns_exec mods python3 "$ROOT/tools/modsim/modsim.py" "${SPECS[@]}" --control "$WORK/ctl.sock" \
    --no-stdin --timeout 900 >"$WORK/sim.out" 2>"$WORK/sim.err" &
netns_wait_ready "$WORK/sim.out" '^READY' 20 || { echo "simulator did not start"; cat "$WORK/sim.err"; exit 1; }
netns_exec tool env MODSIM_CTL="$WORK/ctl.sock" MODULES="$MODULES" "$BUILD/bench_search" "$@"
