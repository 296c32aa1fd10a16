#!/usr/bin/env bash
# The window's device list across network namespaces: a module outside the tool's subnet that
# answers the search by broadcast is listed (unreachable), and a flood of replies from modules
# that ignore ICMP echo starts only a bounded number of probes.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
BIN="$ATCONFIG_BUILD_DIR/tst_mainsearch"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
netns_init

# A module in the tool's subnet and one in 10.99.5.0/24 on the same link.
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.72.0.1/24 10.72.0.2/24 || exit 1
ip -n "$NS_PREFIX-mods" addr add 10.99.5.7/24 dev "$NS_LAST_B" || exit 1
netns_exec mods python3 "$SIM" --udp 10.72.0.2/24 --udp 10.99.5.7/24 --foreign-broadcast \
    --no-stdin --timeout 120 >"$WORK/sim.out" 2>"$WORK/sim.err" &
netns_wait_ready "$WORK/sim.out" '^READY' || { echo "simulator did not start"; cat "$WORK/sim.err"; exit 1; }
netns_exec tool env QT_QPA_PLATFORM=offscreen MODULES=1 FOREIGN_IP=10.99.5.7 "$BIN" foreignSubnetModuleListed ||
    exit 1

# Many modules, none answering an echo request.
N=600
netns_add tool2 >/dev/null && netns_add flood >/dev/null || exit 1
netns_link tool2 flood 10.73.0.1/16 10.73.0.2/16 || exit 1
netns_addr_blocks flood "$NS_LAST_B" 10.73 "$N" || exit 1
netns_exec flood sh -c 'echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all' || exit 1
netns_exec flood python3 "$SIM" "${NS_SPECS[@]}" --no-stdin --timeout 120 >"$WORK/flood.out" 2>"$WORK/flood.err" &
netns_wait_ready "$WORK/flood.out" '^READY' 30 || { echo "simulator did not start"; cat "$WORK/flood.err"; exit 1; }
netns_exec tool2 env QT_QPA_PLATFORM=offscreen MODULES=$N FLOOD=1 "$BIN" probesBoundedUnderFlood
