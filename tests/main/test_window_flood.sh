#!/usr/bin/env bash
# The window under a flood, inside namespaces made here and bounded in time: ten simulated
# modules on one link, garbage and forged datagrams at up to 100,000 per second on the search
# port from another. The test searches and queries once quietly, then asks for the flood and
# does it again; it prints the largest event-loop gap and the datagrams handled per second.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
BIN="$ATCONFIG_BUILD_DIR/tst_mainsearch"
SRC="$ATCONFIG_SOURCE_DIR"
RATE=${FLOOD_RATE:-100000}
N=10
netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null && netns_add flood >/dev/null || exit 1
netns_link tool mods 10.77.0.1/24 10.77.0.2/24 || exit 1
netns_addrs mods "$NS_LAST_B" 10.77.0 10 $((10 + N - 1)) 24 || exit 1
netns_link tool flood 10.78.0.1/24 10.78.0.2/24 || exit 1
netns_exec mods python3 "$SRC/tools/modsim/modsim.py" --udp "10.77.0.10-10.77.0.$((10 + N - 1))/24" \
    --catalogue "$ATCONFIG_BUILD_DIR/data.db" --no-stdin --timeout 300 >"$WORK/sim.out" 2>"$WORK/sim.err" &
netns_wait_ready "$WORK/sim.out" '^READY' || { echo "simulator did not start"; cat "$WORK/sim.err"; exit 1; }

netns_exec tool env QT_QPA_PLATFORM=offscreen MODULES=$N FLOOD_GO="$WORK/go" "$BIN" queryUnderFlood &
tp=$!
while kill -0 "$tp" 2>/dev/null && [ ! -e "$WORK/go" ]; do sleep 0.05; done
if [ -e "$WORK/go" ]; then
    netns_exec flood timeout 120 python3 "$SRC/tools/modsim/flood.py" --kind search --rate "$RATE" --seconds 100 \
        --stop-file "$WORK/stop" --to 10.78.0.1:48899 --to 10.78.0.255:48899 --broadcast >"$WORK/flood.out" &
    fp=$!
fi
wait "$tp"
rc=$?
touch "$WORK/stop"
[ -n "${fp:-}" ] && wait "$fp" && cat "$WORK/flood.out"
exit $rc
