#!/bin/bash
# Full upgrades of a simulated module across a namespace pair with the headless upgrader
# (atconfig-cli upgrade --no-search): mode switch, BOOTP from 0.0.0.0:68, reply, TFTP from
# byte 4, and the exit statuses.
set -u
SRC=${ATCONFIG_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${ATCONFIG_BUILD_DIR:-$SRC/build}
source "$SRC/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
CLI="$BUILD/atconfig-cli"
[ -x "$CLI" ] || { echo "FAIL: $CLI is not built"; exit 1; }

netns_init
netns_add tool >/dev/null && netns_add mod >/dev/null || exit 1
netns_link tool mod 10.77.0.1/24 10.77.0.2/24 || exit 1
MODIF=$NS_LAST_B
MAC=02A0B1C2D3E4
FAILS=0

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

make_fw() { # file tag-hex size
    { printf "$(echo "$2" | sed 's/../\\x&/g')"; head -c "$3" /dev/urandom; } >"$1"
}

# run NAME MODULE-ARGS -- TOOL-ARGS: sets TOOL_RC, MOD_RC, MOD_JSON, TOOL_OUT
run() {
    local name=$1; shift
    local modargs=() toolargs=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do modargs+=("$1"); shift; done
    shift
    toolargs=("$@")
    ip -n "$NS_PREFIX-mod" addr flush dev "$MODIF"
    ip -n "$NS_PREFIX-mod" addr add 10.77.0.2/24 dev "$MODIF"
    rm -f "$WORK/ready"
    ip netns exec "$NS_PREFIX-mod" python3 "$SRC/tools/modsim/fwup_module.py" --iface "$MODIF" --ip 10.77.0.2/24 \
        --mac $MAC --ready-file "$WORK/ready" --wait 20 "${modargs[@]}" >"$WORK/$name.json" 2>"$WORK/$name.mod.log" &
    local mp=$!
    for _ in $(seq 100); do [ -e "$WORK/ready" ] && break; sleep 0.05; done
    timeout 90 ip netns exec "$NS_PREFIX-tool" "$CLI" upgrade --no-search --log - "${toolargs[@]}" \
        >"$WORK/$name.out" 2>"$WORK/$name.err"
    TOOL_RC=$?
    if [ "$TOOL_RC" != 0 ]; then kill "$mp" 2>/dev/null; fi
    wait "$mp"; MOD_RC=$?
    MOD_JSON=$(cat "$WORK/$name.json")
    TOOL_OUT=$(cat "$WORK/$name.out" "$WORK/$name.err")
    echo "--- $name: tool $TOOL_RC, module $MOD_RC $MOD_JSON"
}

field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1] or "{}").get(sys.argv[2], ""))' "$MOD_JSON" "$1"; }
image_sha() { tail -c +5 "$1" | sha256sum | cut -d' ' -f1; }

make_fw "$WORK/fw.bin" 41423132 300000

# 1. A full upgrade; the module asks for blksize 1468 and the size.
run ok --tag 41423132 --blksize 1468 --tsize -- --mac "$MAC" --ip 10.77.0.2 --file "$WORK/fw.bin"
[ "$TOOL_RC" = 0 ] || fail "upgrade: exit $TOOL_RC: $TOOL_OUT"
[ "$(field result)" = ok ] || fail "upgrade: module says $MOD_JSON"
[ "$(field sha256)" = "$(image_sha "$WORK/fw.bin")" ] || fail "upgrade: image differs"
[ "$(field size)" = 300000 ] && [ "$(field tsize)" = 300000 ] || fail "upgrade: size/tsize $MOD_JSON"
[ "$(field yiaddr)" = 10.77.0.2 ] && [ "$(field siaddr)" = 10.77.0.1 ] || fail "upgrade: reply addresses $MOD_JSON"
for s in "1. Enter upgrade state(success)" "2. Verify upgrade info(success)" "3. Transfer the file(success)" \
    "$MAC: 300000 / 300000 bytes (100%)" "$MAC"$'\t10.77.0.2\tok'; do
    grep -qF "$s" <<<"$TOOL_OUT" || fail "upgrade: output lacks '$s'"
done

# 2. Wrong firmware tag: the procedure ends at step 2 and the command says so.
run tag --tag 41423132 --fault wrong-tag --bootp-tries 1 -- --mac "$MAC" --ip 10.77.0.2 --file "$WORK/fw.bin"
[ "$TOOL_RC" = 1 ] || fail "wrong tag: exit $TOOL_RC"
grep -qF "$MAC"$'\t10.77.0.2\tfail\t2. Verify upgrade info(Firmware does not match)' <<<"$TOOL_OUT" ||
    fail "wrong tag: output: $TOOL_OUT"

# 3. MAC check off: a module answering with another MAC is served.
run anymac --tag 41423132 --fault wrong-mac -- --mac "$MAC" --ip 10.77.0.2 --file "$WORK/fw.bin" --no-check-mac
[ "$TOOL_RC" = 0 ] && [ "$(field sha256)" = "$(image_sha "$WORK/fw.bin")" ] || fail "no MAC check: $TOOL_OUT"

# 4. 5% of the TFTP packets lost each way (in the module: netem is not always available).
run lossy --tag 41423132 --loss 5 --seed 7 -- --mac "$MAC" --ip 10.77.0.2 --file "$WORK/fw.bin"
[ "$TOOL_RC" = 0 ] && [ "$(field sha256)" = "$(image_sha "$WORK/fw.bin")" ] || fail "lossy link: $TOOL_OUT"
[ "$(field lost)" -gt 0 ] 2>/dev/null || fail "lossy link: nothing was lost: $MOD_JSON"

# 5. A 40 MB image at 512 bytes a block: the block number rolls over past 65,535.
make_fw "$WORK/big.bin" 41423132 41943040
run big --tag 41423132 -- --mac "$MAC" --ip 10.77.0.2 --file "$WORK/big.bin"
[ "$TOOL_RC" = 0 ] && [ "$(field size)" = 41943040 ] && [ "$(field sha256)" = "$(image_sha "$WORK/big.bin")" ] ||
    fail "40 MB image: $TOOL_OUT"
rm -f "$WORK/big.bin"

# 6. Bad arguments: a MAC of 10 digits, a module IP without its MAC.
for args in "--mac 02A0B1C2D3 --ip 10.77.0.2" "--ip 10.77.0.2"; do
    # shellcheck disable=SC2086
    timeout 20 ip netns exec "$NS_PREFIX-tool" "$CLI" upgrade --no-search $args --file "$WORK/fw.bin" \
        >/dev/null 2>"$WORK/usage.err"
    rc=$?
    [ "$rc" = 2 ] && grep -q -- "--mac" "$WORK/usage.err" || fail "bad arguments '$args': exit $rc"
done

# 7. Port 67 held by another process: exit 4 with the owner in the log.
ip netns exec "$NS_PREFIX-tool" python3 -c 'import socket,time
s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("0.0.0.0",67)); open("'"$WORK"'/held","w").close(); time.sleep(30)' &
holder=$!
for _ in $(seq 100); do [ -e "$WORK/held" ] && break; sleep 0.05; done
timeout 20 ip netns exec "$NS_PREFIX-tool" "$CLI" upgrade --no-search --mac "$MAC" --ip 10.77.0.2 \
    --file "$WORK/fw.bin" >"$WORK/held.out" 2>&1
rc=$?
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
[ "$rc" = 4 ] || fail "port held: exit $rc"
grep -q "Port is occupied" "$WORK/held.out" && grep -q "Process ID: $holder" "$WORK/held.out" &&
    grep -q "Path: .*python3" "$WORK/held.out" || fail "port held: log: $(cat "$WORK/held.out")"

if [ "$FAILS" -gt 0 ]; then
    for f in "$WORK"/*.mod.log; do echo "== $f"; cat "$f"; done
    exit 1
fi
echo "all upgrade scenarios passed"
