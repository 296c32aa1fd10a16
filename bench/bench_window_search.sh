#!/usr/bin/env bash
# Sets up the namespaces for bench_window_search and runs it (as root; not a ctest test), then
# times atconfig-cli search over the same modules.
#   ATCONFIG_BUILD_DIR=build MODULES=1000 bash bench/bench_window_search.sh
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_BUILD_DIR:-$ROOT/build}"
. "$ROOT/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
MODULES=${MODULES:-1000}
netns_init

netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.64.0.1/16 10.64.0.2/16 || exit 1
VB=$NS_LAST_B
SPECS=()
left=$MODULES; block=1
while [ "$left" -gt 0 ]; do
    n=$(( left > 250 ? 250 : left ))
    netns_addrs mods "$VB" "10.64.$block" 1 "$n" 16 || exit 1
    SPECS+=(--udp "10.64.$block.1-10.64.$block.$n/16")
    left=$((left - n)); block=$((block + 1))
done
netns_exec mods python3 "$ROOT/tools/modsim/modsim.py" "${SPECS[@]}" --no-stdin --timeout 900 \
    >"$WORK/sim.out" 2>"$WORK/sim.err" &
netns_wait_ready "$WORK/sim.out" '^READY' 30 || { echo "simulator did not start"; cat "$WORK/sim.err"; exit 1; }
cd "$WORK" || exit 1
netns_exec tool env MODULES="$MODULES" ${BENCH_WRAP:-} "$BUILD/bench_window_search" "$@"
echo
echo "atconfig-cli search --wait 3000 (wall time includes the fixed wait):"
start=$(date +%s%N)
found=$(netns_exec tool "$BUILD/atconfig-cli" search --wait 3000 | wc -l)
end=$(date +%s%N)
echo "modules listed: $found, wall_ms: $(( (end - start) / 1000000 ))"
