#!/usr/bin/env bash
# atconfig-cli upgrade across a namespace pair: the module is found by the search (module
# simulator) and upgraded by the upgrade side of the simulator on the same address.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
SRC="$ATCONFIG_SOURCE_DIR"
[ -x "$CLI" ] || { echo "FAIL: atconfig-cli is not built"; exit 1; }

netns_init
netns_add tool >/dev/null && netns_add mod >/dev/null || exit 1
netns_link tool mod 10.78.0.1/24 10.78.0.2/24 || exit 1
MODIF=$NS_LAST_B
netns_exec mod python3 "$SRC/tools/modsim/modsim.py" --udp 10.78.0.2/24 --no-stdin --timeout 600 \
    >"$WORK/sim.out" 2>&1 &
netns_wait_ready "$WORK/sim.out" "READY udp=1" || { echo "FAIL: simulator not ready"; exit 1; }
MAC=$(netns_exec tool timeout 60 "$CLI" search | cut -f2)
[ ${#MAC} = 12 ] || { echo "FAIL: the module was not found: '$MAC'"; exit 1; }

{ printf 'AB12'; head -c 200000 /dev/urandom; } >"$WORK/fw.bin"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# run NAME MODULE-ARGS -- CLI-ARGS: sets RC, OUT, MOD
run() {
    local name=$1; shift
    local modargs=()
    while [ "$1" != -- ]; do modargs+=("$1"); shift; done
    shift
    ip -n "$NS_PREFIX-mod" addr flush dev "$MODIF"
    ip -n "$NS_PREFIX-mod" addr add 10.78.0.2/24 dev "$MODIF"
    rm -f "$WORK/ready"
    netns_exec mod python3 "$SRC/tools/modsim/fwup_module.py" --iface "$MODIF" --ip 10.78.0.2/24 --mac "$MAC" \
        --tag 41423132 --ready-file "$WORK/ready" --wait 60 "${modargs[@]}" >"$WORK/$name.json" 2>"$WORK/$name.log" &
    local mp=$!
    for _ in $(seq 100); do [ -e "$WORK/ready" ] && break; sleep 0.05; done
    OUT=$(netns_exec tool timeout 120 "$CLI" upgrade "$@" 2>"$WORK/$name.err")
    RC=$?
    [ "$RC" = 0 ] || kill "$mp" 2>/dev/null
    wait "$mp"
    MOD=$(cat "$WORK/$name.json")
    echo "--- $name: exit $RC, $OUT, module: $MOD"
}
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1] or "{}").get(sys.argv[2], ""))' "$MOD" "$1"; }

run ok -- --ip 10.78.0.2 --file "$WORK/fw.bin"
[ "$RC" = 0 ] && [ "$OUT" = "$MAC"$'\t10.78.0.2\tok' ] || bad "upgrade: $(cat "$WORK/ok.err")"
[ "$(field sha256)" = "$(tail -c +5 "$WORK/fw.bin" | sha256sum | cut -d' ' -f1)" ] || bad "upgrade: image differs"

run tag --fault wrong-tag --bootp-tries 1 -- --mac "$MAC" --file "$WORK/fw.bin"
[ "$RC" = 1 ] && [ "$OUT" = "$MAC"$'\t10.78.0.2\tfail\t2. Verify upgrade info(Firmware does not match)' ] ||
    bad "wrong tag: exit $RC: $(cat "$WORK/tag.err")"

# The module takes the mode switch but never asks for its address: 30 s later, exit 3.
run silent --fault no-request -- --ip 10.78.0.2 --file "$WORK/fw.bin"
[ "$RC" = 3 ] || bad "silent module: exit $RC: $(cat "$WORK/silent.err")"

netns_exec tool timeout 60 "$CLI" upgrade --ip 10.78.0.99 --file "$WORK/fw.bin" >/dev/null 2>&1
rc=$?
[ "$rc" = 3 ] || bad "absent module: exit $rc"
netns_exec tool timeout 60 "$CLI" upgrade --ip 10.78.0.2 --file "$WORK/none.bin" >/dev/null 2>&1
rc=$?
[ "$rc" = 2 ] || bad "missing file: exit $rc"
exit $fail
