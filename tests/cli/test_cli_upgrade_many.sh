#!/usr/bin/env bash
# atconfig-cli upgrade --all: several simulated modules upgraded side by side on the one
# server, one of them with the wrong firmware tag (its line fails, the others succeed).
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
. "$ATCONFIG_SOURCE_DIR/tests/e2e/fwup_modules_lib.sh"
netns_can_run || exit 77
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
[ -x "$CLI" ] || { echo "FAIL: atconfig-cli is not built"; exit 1; }
netns_init
fwup_modules_setup 4 || { echo "FAIL: set-up"; exit 1; }
{ printf 'AB12'; head -c 300000 /dev/urandom; } >"$WORK/fw.bin"
SHA=$(tail -c +5 "$WORK/fw.bin" | sha256sum | cut -d' ' -f1)
fail=0
bad() { echo "FAIL: $*"; fail=1; }

fwup_modules_start 41423132 "3:--fault wrong-tag --bootp-tries 1"
OUT=$(netns_exec tool timeout 120 "$CLI" upgrade --all --file "$WORK/fw.bin" --json 2>"$WORK/cli.err")
RC=$?
fwup_modules_wait
echo "exit $RC"; echo "$OUT"
[ "$RC" = 1 ] || bad "exit $RC, expected 1 (one module failed): $(cat "$WORK/cli.err")"
for i in 1 2 3 4; do
    ip=10.81.$i.2
    line=$(python3 -c 'import json,sys
for d in json.loads(sys.argv[1]):
    if d["ip"] == sys.argv[2]: print(d["mac"], d["result"], d["step"])' "$OUT" "$ip")
    mod=$(cat "$WORK/fwmod$i.json")
    if [ "$i" = 3 ]; then
        [ "$line" = "${FW_MACS[$ip]} fail 2. Verify upgrade info(Firmware does not match)" ] || bad "module 3: $line"
    else
        [ "$line" = "${FW_MACS[$ip]} ok 3. Transfer the file(success)" ] || bad "module $i: $line"
        grep -q "\"sha256\": \"$SHA\"" <<<"$mod" || bad "module $i received: $mod"
    fi
done
[ "$fail" = 0 ] || for i in 1 2 3 4; do echo "== module $i"; cat "$WORK/fwmod$i.log"; done
exit $fail
