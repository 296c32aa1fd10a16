#!/usr/bin/env bash
# atconfig-cli --demo: the demo modules on loopback answer the search, queries and sets (kept
# from one run to the next), export and import and a firmware upgrade, without privileges and
# without a namespace. As root, a search and an upgrade also run in a namespace with a LAN
# link and a default route, where nothing may leave loopback.
set -u
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
[ -x "$CLI" ] && [ -f "$ATCONFIG_BUILD_DIR/data.db" ] || { echo "FAIL: atconfig-cli or data.db is not built"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The demo keeps its values and firmware image in the runtime folder.
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
FW="$XDG_RUNTIME_DIR/atconfig-demo/demo-firmware.bin"
printf '[AT]\nMaxSendOrdersCount=5\nMaxSendBufLen=2\nSendOrdersDelayMs=10\n' >"$WORK/Cfg.ini"
cli() { timeout 120 "$CLI" "$@" --config "$WORK/Cfg.ini"; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }

echo "== search lists 12 modules, each with its own address, MAC and name"
out=$(cli --demo search 2>"$WORK/err"); rc=$?
n=$(printf '%s\n' "$out" | python3 -c '
import sys
rows = [l.split("\t") for l in sys.stdin.read().splitlines()]
ips, macs, names = ({r[i] for r in rows} for i in range(3))
print(len(rows), len(ips), len(macs), len(names), all(r[4] == "127.0.0.1" for r in rows),
      all(ip.startswith(("127.77.0.", "127.78.0.")) for ip in ips))')
[ "$rc" = 0 ] && [ "$n" = "12 12 12 12 True True" ] && ok "search: $n" || bad "search rc=$rc: $n $(cat "$WORK/err")"
grep -q "^127.77.0.1	02A0B1C2D3E4	Boiler-Room	" <<<"$out" || bad "the first module: $out"
grep -q "firmware image for upgrades: $FW" "$WORK/err" || bad "the firmware image is not named: $(cat "$WORK/err")"

echo "== a query reads every module's own values, the slow one within the timeout"
out=$(cli --demo 4 query --all --commands MODNAME,UARTCFG,MAC --json 2>/dev/null | python3 -c '
import json, sys
for d in sorted(json.load(sys.stdin), key=lambda d: d["ip"]):
    print(d["mac"], " ".join("%s=%s:%s" % (c["command"], c["status"], ",".join(c["values"])) for c in d["commands"]))')
want="02A0B1C2D3E4 MODNAME=ok:Boiler-Room MAC=ok:02A0B1C2D3E4 UARTCFG=ok:115200,8,EVEN,1,NONE
02A0B1C2D3E5 MODNAME=ok:Pump-House MAC=ok:02A0B1C2D3E5 UARTCFG=ok:9600,8,NONE,1,NONE
02A0B1C2D3E6 MODNAME=ok:Cold-Store MAC=ok:02A0B1C2D3E6 UARTCFG=ok:57600,8,NONE,1,NONE
02A0B1C2D3E7 MODNAME=ok:Gate-North MAC=ok:02A0B1C2D3E7 UARTCFG=ok:19200,8,EVEN,1,NONE"
[ "$out" = "$want" ] && ok "query" || bad "query: $out"

echo "== a set is kept for the next run; a read-only command and the refusing module say no"
cli --demo 4 set --mac 02A0B1C2D3E4 MODNAME Line-7 >/dev/null 2>&1 || bad "set MODNAME"
cli --demo 4 set --mac 02A0B1C2D3E4 MAC 020000000001 >/dev/null 2>&1
rc=$?
[ "$rc" = 1 ] || bad "a set of the read-only MAC: exit $rc"
cli --demo 4 set --mac 02A0B1C2D3E6 UARTCFG 9600 8 NONE 1 NONE >/dev/null 2>&1
rc=$?
[ "$rc" = 1 ] || bad "the refusing module took UARTCFG: exit $rc"
out=$(cli --demo 4 query --mac 02A0B1C2D3E4 --commands MODNAME,MAC 2>/dev/null | cut -f2-)
[ "$out" = $'MODNAME\tok\tLine-7\nMAC\tok\t02A0B1C2D3E4' ] && ok "set kept" || bad "after the sets: $out"

echo "== export of one module, import into another"
cli --demo 4 export --ip 127.77.0.1 -o "$WORK/golden.txt" >/dev/null 2>&1 || bad "export"
grep -qa "M.O.D.N.A.M.E.=.L.i.n.e.-.7" "$WORK/golden.txt" || bad "export lacks the set name"
# A whole export holds the read-only commands too: the module refuses those lines alone.
out=$(cli --demo 4 import "$WORK/golden.txt" --mac 02A0B1C2D3E5 2>/dev/null)
rc=$?
refused=$(awk -F'\t' '$3 != "ok" { sub(/=.*/, "", $2); print $2, $3 }' <<<"$out" | tr '\n' ' ')
[ "$rc" = 1 ] && [ "$refused" = "AT+VER fail AT+MAC fail AT+SN fail AT+LINKASTA fail AT+LINKBSTA fail AT+UPTIME fail " ] ||
    bad "import into the slow module: exit $rc, refused: $refused"
out=$(cli --demo 4 query --mac 02A0B1C2D3E5 --commands MODNAME,UARTCFG,SN 2>/dev/null | cut -f2-)
want=$'MODNAME\tok\tLine-7\nSN\tok\tSB21-004748\nUARTCFG\tok\t115200,8,EVEN,1,NONE'
[ "$out" = "$want" ] && ok "import" || bad "after the import: $out"

echo "== an upgrade over loopback, without privileges; the module reports its new version"
out=$(cli --demo 4 upgrade --mac 02A0B1C2D3E7 --file "$FW" 2>"$WORK/up.err"); rc=$?
[ "$rc" = 0 ] && [ "$out" = $'02A0B1C2D3E7\t127.78.0.1\tok' ] && ok "upgrade" ||
    bad "upgrade rc=$rc: $out $(cat "$WORK/up.err")"
out=$(cli --demo 4 search 2>/dev/null | cut -f2,4 | sort | tr '\t\n' ' ')
[ "$out" = "02A0B1C2D3E4 V2.1.7 02A0B1C2D3E5 V2.1.7 02A0B1C2D3E6 V2.1.7 02A0B1C2D3E7 V2.2.0 " ] &&
    ok "versions" || bad "versions after the upgrade: $out"

echo "== usage"
cli --demo 0 search >/dev/null 2>&1
rc=$?
[ "$rc" = 2 ] || bad "--demo 0: exit $rc"
cli --demo search --serial /dev/null >/dev/null 2>&1
rc=$?
[ "$rc" = 2 ] || bad "--demo with --serial: exit $rc"

# As root: the same in a namespace whose LAN link has a default route; nothing may go out on it.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
    echo "== nothing leaves loopback"
    out=$(unshare -n bash -c '
        sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
        ip link set lo up
        ip link add lan0 type veth peer name lan1 || exit 9
        ip addr add 10.66.0.1/24 dev lan0 && ip link set lan0 up && ip link set lan1 up
        ip route add default via 10.66.0.2
        "$0" --demo 3 search --config "$1" >/dev/null 2>&1 || echo search-failed
        "$0" --demo 3 upgrade --all --file "$2" --config "$1" >/dev/null 2>&1 || echo upgrade-failed
        ip -s link show lan0 | awk "/TX:/ { getline; print \"tx\", \$2 }"
    ' "$CLI" "$WORK/Cfg.ini" "$FW")
    [ "$out" = "tx 0" ] && ok "loopback only" || bad "in the namespace: $out"
fi
exit $fail
