#!/usr/bin/env bash
# Extra search targets across namespaces made here: a module in another subnet, reached
# through a route, does not hear the broadcast; --target (or [Search] ExtraTargets) with its
# address finds it.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"

netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.75.0.1/24 10.75.0.2/24 || exit 1
ip -n "$NS_PREFIX-mods" addr add 10.76.0.9/24 dev "$NS_LAST_B" || exit 1
ip -n "$NS_PREFIX-tool" route add 10.76.0.0/24 via 10.75.0.2 || exit 1
# The module namespace forwards nothing: its own 10.76.0.9 is the only host behind the route.
netns_exec mods python3 "$SIM" --udp 10.75.0.2/24 --udp 10.76.0.9/24 --no-stdin --timeout 120 \
    >"$WORK/sim.out" 2>&1 &
netns_wait_ready "$WORK/sim.out" "READY udp=2" || { echo "FAIL: simulator not ready"; cat "$WORK/sim.out"; exit 1; }
: >"$WORK/Cfg.ini"
cli() { netns_exec tool timeout 60 "$CLI" "$@" --config "$WORK/Cfg.ini"; }
fail=0
check() { # name, expected IPs (sorted, comma-separated), command...
    local name="$1" want="$2"; shift 2
    got=$(cli search --wait 800 "$@" | cut -f1 | sort | paste -sd,)
    [ "$got" = "$want" ] && echo "ok: $name: $got" || { echo "FAIL: $name: got '$got', want '$want'"; fail=1; }
}
check "broadcast only" "10.75.0.2"
check "--target unicast" "10.75.0.2,10.76.0.9" --target 10.76.0.9
printf '[Search]\nExtraTargets=10.76.0.9\n' >"$WORK/Cfg.ini"
check "[Search] ExtraTargets" "10.75.0.2,10.76.0.9"
out=$(cli search --target not-an-ip 2>&1); rc=$?
[ "$rc" = 2 ] && echo "ok: bad --target is a usage error" || { echo "FAIL: bad --target rc=$rc: $out"; fail=1; }
exit $fail
