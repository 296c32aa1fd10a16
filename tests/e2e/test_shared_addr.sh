#!/usr/bin/env bash
# Eight simulated modules, each in a network namespace of its own on one bridge, all on one
# address with a MAC of their own (factory-fresh modules). atconfig-cli lists eight; a query of
# one reaches that one only (each simulator logs what it received); a normal user without the
# helper sends nothing and is told the remedy; assign --shared gives the eight eight addresses
# (each module's namespace readdresses its interface), and each then answers alone with its MAC.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
HELPER="$ATCONFIG_BUILD_DIR/atconfig-privhelper"
DB="$ATCONFIG_BUILD_DIR/data.db"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
[ -x "$CLI" ] && [ -x "$HELPER" ] && [ -f "$DB" ] || { echo "FAIL: atconfig-cli, the helper or data.db is not built"; exit 1; }

N=8
SHARED=10.80.0.100
netns_init
netns_add lan >/dev/null && netns_add tool >/dev/null || exit 1
ip -n "$NS_PREFIX-lan" link add br0 type bridge && ip -n "$NS_PREFIX-lan" link set br0 up || exit 1
netns_link tool lan 10.80.0.1/24 "" || exit 1
ip -n "$NS_PREFIX-lan" link set "$NS_LAST_B" master br0 || exit 1
declare -A MAC_OF
for ((i = 1; i <= N; i++)); do
    mac=$(printf '02AA50%06X' $((0x1000 * i + 7)))
    MAC_OF[$i]=$mac
    netns_add "m$i" >/dev/null && netns_link "m$i" lan "$SHARED/24" "" || exit 1
    dev=$NS_LAST_A
    ip -n "$NS_PREFIX-m$i" link set "$dev" address "$(sed 's/../&:/g; s/:$//' <<<"$mac")" || exit 1
    ip -n "$NS_PREFIX-lan" link set "$NS_LAST_B" master br0 || exit 1
    netns_exec "m$i" python3 "$SIM" --udp "$SHARED/24" --mac "$mac" --name "SIM$i" --readdress "$dev" \
        --catalogue "$DB" --rx-log "$WORK/rx$i.log" --control "$WORK/ctl$i" --no-stdin --timeout 600 \
        >"$WORK/sim$i.out" 2>&1 &
done
for ((i = 1; i <= N; i++)); do
    netns_wait_ready "$WORK/sim$i.out" "READY udp=1" || { echo "FAIL: simulator $i not ready"; cat "$WORK/sim$i.out"; exit 1; }
    echo "set udp HOSTNAME host$i" | socat -t 5 - "UNIX-CONNECT:$WORK/ctl$i" >/dev/null
done

printf '[AT]\nMaxSendOrdersCount=5\nMaxSendBufLen=2\nSendOrdersDelayMs=10\n' >"$WORK/Cfg.ini"
cli() { netns_exec tool timeout 120 "$CLI" "$@" --config "$WORK/Cfg.ini"; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }
# Lines with an AT command that each simulator received since the logs were emptied.
received() {
    local i
    for ((i = 1; i <= N; i++)); do echo "$i:$(grep -c "'AT" "$WORK/rx$i.log" 2>/dev/null)"; done | paste -sd' '
}
clear_logs() { for ((i = 1; i <= N; i++)); do : >"$WORK/rx$i.log"; done; }

echo "== the search lists eight modules on one address, each with its MAC"
cli search --json --wait 1500 >"$WORK/search.json" 2>"$WORK/search.err"; rc=$?
got=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(len(d), len({x["mac"] for x in d}), sorted({x["ip"] for x in d}), all(x["shared_address"] for x in d))' "$WORK/search.json")
[ "$rc" = 0 ] && [ "$got" = "8 8 ['$SHARED'] True" ] && ok "search: $got" || bad "search rc=$rc: $got"
line=$(grep "modules answer from the same address $SHARED" "$WORK/search.err" | tail -1)
missing=0
for ((i = 1; i <= N; i++)); do [[ "$line" == *"${MAC_OF[$i]}"* ]] || missing=1; done
[[ "$line" == *"8 modules"* ]] && [ $missing = 0 ] && ok "the warning names the address and the eight MACs" ||
    bad "warning: $(cat "$WORK/search.err")"
cols=$(cli search --wait 1000 | awk -F'\t' '{ print NF, $6 }' | sort | uniq -c | awk '{ print $1, $2, $3 }')
[ "$cols" = "8 6 shared" ] && ok "search lines: a sixth field \"shared\"" || bad "search lines: $cols"

echo "== a query of one module reaches that one only"
clear_logs
out=$(cli query --mac "${MAC_OF[3]}" --commands HOSTNAME,IPCFG --json); rc=$?
got=$(python3 -c '
import json, sys
d = json.load(sys.stdin)
print(len(d), d[0]["mac"], [c["status"] for c in d[0]["commands"]], d[0]["commands"][0].get("values"))' <<<"$out")
[ "$rc" = 0 ] && [ "$got" = "1 ${MAC_OF[3]} ['ok', 'ok'] ['host3']" ] && ok "query: $got" || bad "query rc=$rc: $got"
rx=$(received)
[[ "$rx" =~ ^1:0\ 2:0\ 3:[1-9][0-9]*\ 4:0\ 5:0\ 6:0\ 7:0\ 8:0$ ]] && ok "received: $rx" || bad "received (module:AT lines): $rx"

echo "== a normal user without the helper: nothing sent, the remedy named"
mkdir -p "$WORK/nohelper" "$WORK/locked"
cp "$CLI" "$WORK/nohelper/" && cp "$CLI" "$WORK/locked/" && cp "$HELPER" "$WORK/locked/"
chmod 0750 "$WORK/locked/atconfig-privhelper"
cp "$DB" "$WORK/data.db"
chmod 755 "$WORK" "$WORK/nohelper" "$WORK/locked"
chmod 644 "$WORK/data.db" "$WORK/Cfg.ini"
as_user() {
    local prog=$1
    shift
    netns_exec tool timeout 60 setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$prog" query --mac "${MAC_OF[5]}" --commands HOSTNAME --catalogue "$WORK/data.db" --config "$WORK/Cfg.ini" "$@"
}
clear_logs
as_user "$WORK/nohelper/atconfig-cli" >/dev/null 2>"$WORK/nohelper.err"; rc=$?
[ "$rc" = 4 ] && grep -q "apt install atconfig" "$WORK/nohelper.err" && ok "no helper: status 4, install the package" ||
    bad "no helper rc=$rc: $(cat "$WORK/nohelper.err")"
as_user "$WORK/locked/atconfig-cli" >/dev/null 2>"$WORK/locked.err"; rc=$?
[ "$rc" = 4 ] && grep -q "adduser \$USER atconfig" "$WORK/locked.err" && ok "helper not ours to run: status 4, join the group" ||
    bad "locked helper rc=$rc: $(cat "$WORK/locked.err")"
rx=$(received)
[ "$rx" = "1:0 2:0 3:0 4:0 5:0 6:0 7:0 8:0" ] && ok "nothing reached a module" || bad "received: $rx"
# The helper with its capabilities serves a normal user, where the file system keeps them and
# honours them (not on a nosuid mount).
chmod 0755 "$WORK/locked/atconfig-privhelper"
if [[ ",$(findmnt -no OPTIONS --target "$WORK")," != *,nosuid,* ]] &&
    setcap cap_net_bind_service,cap_net_raw+ep "$WORK/locked/atconfig-privhelper" 2>/dev/null; then
    out=$(as_user "$WORK/locked/atconfig-cli" 2>"$WORK/helper.err"); rc=$?
    [ "$rc" = 0 ] && [[ "$out" == *$'\tHOSTNAME\tok\thost5' ]] && [[ "$(received)" =~ ^1:0\ 2:0\ 3:0\ 4:0\ 5:[1-9] ]] &&
        ok "through the helper: module 5 alone answered" || bad "helper rc=$rc: $out $(cat "$WORK/helper.err") $(received)"
else
    echo "skipped: the helper with capabilities (this file system keeps none)"
fi

echo "== assign --shared gives each module an address of its own"
cli assign --shared "$SHARED" --first 10.80.0.11 --mask 255.255.255.0 --gateway 10.80.0.1 --json \
    >"$WORK/assign.json" 2>"$WORK/assign.err"; rc=$?
got=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(len(d), " ".join(x["result"] for x in d), ",".join(x["new_ip"] for x in d))' "$WORK/assign.json")
want="8 $(printf 'verified %.0s' $(seq 8) | sed 's/ $//') $(seq -s, -f '10.80.0.%g' 11 18)"
[ "$rc" = 0 ] && [ "$got" = "$want" ] && ok "assign: $got" || bad "assign rc=$rc: $got $(cat "$WORK/assign.err")"
# In MAC order, and each namespace's interface moved with its module.
moved=0
for ((i = 1; i <= N; i++)); do
    ip -n "$NS_PREFIX-m$i" -4 addr show | grep -q "inet 10.80.0.$((10 + i))/24" || moved=1
    ip -n "$NS_PREFIX-m$i" -4 addr show | grep -q "inet $SHARED/" && moved=1
done
[ $moved = 0 ] && ok "every namespace holds its module's new address" || bad "namespace addresses: $(ip -n "$NS_PREFIX-m1" -4 addr show)"

echo "== assign --mac moves one module"
out=$(cli assign --mac "${MAC_OF[1]}" --ip 10.80.0.31); rc=$?
[ "$rc" = 0 ] && [ "$out" = "${MAC_OF[1]}"$'\t10.80.0.11\t10.80.0.31\tverified\t' ] && ok "assign --mac: $out" ||
    bad "assign --mac rc=$rc: $out"

echo "== each module answers alone at its address, with its MAC"
out=$(cli query --all --commands HOSTNAME --json); rc=$?
got=$(python3 -c '
import json, sys
for d in sorted(json.load(sys.stdin), key=lambda x: x["ip"]):
    print(d["ip"], d["mac"], d["commands"][0].get("values", ["?"])[0])' <<<"$out" | paste -sd' ')
want=""
for ((i = 2; i <= N; i++)); do want+="10.80.0.$((10 + i)) ${MAC_OF[$i]} host$i "; done
want+="10.80.0.31 ${MAC_OF[1]} host1 "
[ "$rc" = 0 ] && [ "$got" = "${want% }" ] && ok "each answers alone" || bad "query --all rc=$rc: $got"
shared=$(cli search --json --wait 800 | python3 -c 'import json, sys; print(sum(x["shared_address"] for x in json.load(sys.stdin)))')
[ "$shared" = 0 ] && ok "no address shared any more" || bad "still shared: $shared"

exit $fail
