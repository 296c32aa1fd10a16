#!/usr/bin/env bash
# The UDP transport across network namespaces: a tool namespace with two subnets, a module
# namespace where the simulator plays MODULES modules (half on each subnet), each on its
# own address. Runs tst_udpnetns inside the tool namespace three times: the main run, with
# another process holding the search port, and with a route that refuses one binding.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
BIN="$ATCONFIG_BUILD_DIR/tst_udpnetns"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
[ -x "$BIN" ] || { echo "missing $BIN"; exit 1; }
HALF=${MODULES_PER_SUBNET:-100}

netns_init

netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.61.0.1/16 10.61.0.2/16 || exit 1
VB1=$NS_LAST_B
netns_link tool mods 10.62.0.1/16 10.62.0.2/16 || exit 1
VB2=$NS_LAST_B
netns_addrs mods "$VB1" 10.61.1 1 "$HALF" 16 || exit 1
netns_addrs mods "$VB2" 10.62.1 1 "$HALF" 16 || exit 1

netns_exec mods python3 "$SIM" --udp "10.61.1.1-10.61.1.$HALF/16" --udp "10.62.1.1-10.62.1.$HALF/16" \
    --control "$WORK/ctl.sock" --no-stdin --timeout 600 >"$WORK/sim.out" 2>"$WORK/sim.err" &
netns_wait_ready "$WORK/sim.out" '^READY' || { echo "simulator did not start"; cat "$WORK/sim.err"; exit 1; }

run() {
    netns_exec tool env MODSIM_CTL="$WORK/ctl.sock" TOOL_IPS=10.61.0.1,10.62.0.1 MODULES=$((2 * HALF)) \
        "$@"
}
fail=0
echo "== search, queries, second search"
run "$BIN" || fail=1

echo "== search port held by another process"
# The holder reports its own PID: the one of "&" would be the wrapping shell's.
netns_exec tool python3 -c 'import os,socket,time; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("0.0.0.0",48899)); print(os.getpid(),flush=True); time.sleep(60)' \
    >"$WORK/holder.out" &
WRAP=$!
for _ in $(seq 50); do [ -s "$WORK/holder.out" ] && break; sleep 0.1; done
HOLDER=$(head -1 "$WORK/holder.out")
run env HOLDER_PID="$HOLDER" "$BIN" portOccupied || fail=1
{ kill "$HOLDER"; wait "$WRAP"; } 2>/dev/null

echo "== one binding refused by the routing"
netns_exec tool ip rule add from 10.61.0.1 to 10.62.1.5 unreachable || fail=1
run env BLOCKED_FROM=10.61.0.1 BLOCKED_TO=10.62.1.5 "$BIN" sendErrorOnOneBinding || fail=1

if [ -s "$WORK/sim.err" ]; then echo "-- simulator stderr"; head -20 "$WORK/sim.err"; fi
exit $fail
