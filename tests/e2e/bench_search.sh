#!/usr/bin/env bash
# Sets up the namespaces for bench/bench_search.cpp and runs it (as root; not a ctest test):
# a tool namespace and a module namespace where the simulator plays MODULES modules, each on
# its own address of one subnet, all answering the broadcast search. BENCH_PROGRAM names another
# benchmark to run there (bench/bench_window_search.sh); with BENCH_CLI=1 atconfig-cli search is
# timed over the same modules afterwards.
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
netns_addr_blocks mods "$NS_LAST_B" 10.63 "$MODULES" || exit 1
netns_exec mods python3 "$ROOT/tools/modsim/modsim.py" "${NS_SPECS[@]}" --control "$WORK/ctl.sock" \
    --no-stdin --timeout 900 >"$WORK/sim.out" 2>"$WORK/sim.err" &
netns_wait_ready "$WORK/sim.out" '^READY' 20 || { echo "simulator did not start"; cat "$WORK/sim.err"; exit 1; }
cd "$WORK" || exit 1
netns_exec tool env MODSIM_CTL="$WORK/ctl.sock" MODULES="$MODULES" ${BENCH_WRAP:-} "$BUILD/${BENCH_PROGRAM:-bench_search}" "$@"
[ -n "${BENCH_CLI:-}" ] || exit 0
echo
echo "atconfig-cli search --wait 3000 (the wall time includes the fixed wait):"
start=$(date +%s%N)
found=$(netns_exec tool "$BUILD/atconfig-cli" search --wait 3000 | wc -l)
end=$(date +%s%N)
echo "modules listed: $found, wall_ms: $(( (end - start) / 1000000 ))"
