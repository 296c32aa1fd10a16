#!/usr/bin/env bash
# The window inside a tool namespace, with simulated modules on a link: the search, then a
# query, an expanded category and an edit to two modules.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
BIN="$ATCONFIG_BUILD_DIR/tst_mainsearch"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
N=20
netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.71.0.1/16 10.71.0.2/16 || exit 1
netns_addrs mods "$NS_LAST_B" 10.71.1 1 "$N" 16 || exit 1
netns_exec mods python3 "$SIM" --udp "10.71.1.1-10.71.1.$N/16" \
    --catalogue "$ATCONFIG_BUILD_DIR/data.db" --no-stdin --timeout 300 \
    >"$WORK/sim.out" 2>"$WORK/sim.err" &
netns_wait_ready "$WORK/sim.out" '^READY' || { echo "simulator did not start"; cat "$WORK/sim.err"; exit 1; }
# The rounds of random actions inside pauses outlast QtTest's 5 minutes per function on a
# sanitizer build.
netns_exec tool env QT_QPA_PLATFORM=offscreen MODULES=$N QTEST_FUNCTION_TIMEOUT=540000 "$BIN"
