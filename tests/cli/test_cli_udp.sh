#!/usr/bin/env bash
# atconfig-cli over the LAN, inside namespaces made here: 50 simulated modules on two subnets
# (25 each) in one namespace, the tool in another with one address per subnet.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
DB="$ATCONFIG_BUILD_DIR/data.db"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
[ -x "$CLI" ] && [ -f "$DB" ] || { echo "FAIL: atconfig-cli or data.db is not built"; exit 1; }

netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.71.0.1/24 10.71.0.2/24 || exit 1
netns_addrs mods "$NS_LAST_B" 10.71.0 10 34 24 || exit 1
netns_link tool mods 10.72.0.1/24 10.72.0.2/24 || exit 1
netns_addrs mods "$NS_LAST_B" 10.72.0 10 34 24 || exit 1

netns_exec mods python3 "$SIM" --udp 10.71.0.10-10.71.0.34/24 --udp 10.72.0.10-10.72.0.34/24 \
    --catalogue "$DB" --no-stdin --control "$WORK/ctl" --timeout 600 >"$WORK/sim.out" 2>&1 &
netns_wait_ready "$WORK/sim.out" "READY udp=50" || { echo "FAIL: simulator not ready"; cat "$WORK/sim.out"; exit 1; }
sim() { echo "$*" | socat -t 5 - "UNIX-CONNECT:$WORK/ctl"; }

# Fast pacing keeps the runs short; the texts on the wire stay the same.
printf '[AT]\nMaxSendOrdersCount=5\nMaxSendBufLen=2\nSendOrdersDelayMs=10\n' >"$WORK/Cfg.ini"
cli() { netns_exec tool timeout 120 "$CLI" "$@" --config "$WORK/Cfg.ini"; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }

# Every command of a query answer (JSON on stdin) as "MAC CMD status values" lines.
flat() {
    python3 -c '
import json, sys
for d in json.load(sys.stdin):
    for c in d["commands"]:
        print(d.get("mac", d.get("port")), c["command"], c["status"], json.dumps(c.get("values")))'
}

echo "== search finds 50 modules on two subnets"
cli search --json --wait 1500 >"$WORK/search.json"; rc=$?
n=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
macs = {x["mac"] for x in d}
local = sorted({x["local"] for x in d})
print(len(d), len(macs), ",".join(local))' "$WORK/search.json")
[ "$rc" = 0 ] && [ "$n" = "50 50 10.71.0.1,10.72.0.1" ] && ok "search: $n" || bad "search rc=$rc: $n"

echo "== two modules sharing a MAC are two targets, not one"
sim mac 10.71.0.11 02AA0A47000A >/dev/null
n=$(cli search --json --wait 1500 | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')
out=$(cli query --mac 02AA0A47000A --commands MODNAME --json | python3 -c '
import json, sys
print(" ".join(sorted(d["ip"] + "/" + d["mac"] + "/" + d["commands"][0]["status"] for d in json.load(sys.stdin))))')
[ "$n" = 50 ] && [ "$out" = "10.71.0.10/02AA0A47000A/ok 10.71.0.11/02AA0A47000A/ok" ] && ok "shared MAC: $out" ||
    bad "shared MAC: $n found, $out"
sim mac 10.71.0.11 02AA0A47000B >/dev/null

echo "== query fills every command of the sample catalogue"
cmds=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select count(*) from cmd").fetchone()[0])' "$DB")
cli query --ip 10.71.0.10 --json >"$WORK/q.json"; rc=$?
okc=$(flat <"$WORK/q.json" | awk '$3 == "ok"' | wc -l)
[ "$rc" = 0 ] && [ "$okc" = "$cmds" ] && ok "query: $okc of $cmds commands" || bad "query rc=$rc: $okc of $cmds ok"
who=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))[0]
print(d["ip"], d["name"], d["version"], d["local"])' "$WORK/q.json")
[ "$who" = "10.71.0.10 SIM-MOD V2.1.7 10.71.0.1" ] && ok "query names the module as the search did" ||
    bad "query --json identity: $who"
flat <"$WORK/q.json" | grep -q ' IPCFG ok \["DHCP", "192.168.1.50", "255.255.255.0", "192.168.1.1"\]' ||
    bad "query: IPCFG does not hold the catalogue's start values"

echo "== set, then query reads it back"
out=$(cli set --ip 10.71.0.11 LINKA "HTTP Client" "h,1" 80 81); rc=$?
[ "$rc" = 0 ] && [[ "$out" == *$'\tLINKA\tok\t+OK' ]] || bad "set rc=$rc: $out"
[ "$(sim get 10.71.0.11 LINKA)" = 'OK "HTTP Client","h,1",80,81' ] || bad "set: module holds $(sim get 10.71.0.11 LINKA)"
cli query --ip 10.71.0.11 --commands LINKA --json | flat >"$WORK/back.txt"
grep -q 'LINKA ok \["HTTP Client", "h,1", "80", "81"\]' "$WORK/back.txt" && ok "set read back" || bad "set read back: $(cat "$WORK/back.txt")"

echo "== a failure reply gives exit 1"
out=$(cli set --ip 10.71.0.11 LINKA onlyone); rc=$?
[ "$rc" = 1 ] && [[ "$out" == *$'\tfail\t+ERR'* ]] && ok "set failure: $out" || bad "set failure rc=$rc: $out"
cli send --ip 10.71.0.11 "AT+NOSUCH" >/dev/null; rc=$?
[ "$rc" = 1 ] && ok "send failure" || bad "send failure rc=$rc"

echo "== send prints the answer"
out=$(cli send --ip 10.71.0.11 "at+hostname"); rc=$?
[ "$rc" = 0 ] && [ "$out" = $'at+hostname\n+OK=se-bridge' ] && ok "send" || bad "send rc=$rc: $out"

echo "== a module that does not answer gives exit 3"
# It still answers the search, but its command replies come from another port.
sim fault 10.71.0.13 other_port=40013 >/dev/null
out=$(cli query --ip 10.71.0.13 --commands MODNAME,IPCFG --timeout 800 2>&1); rc=$?
[ "$rc" = 3 ] && [[ "$out" == *$'\tMODNAME\ttimeout'* ]] && ok "silent module: 3" || bad "silent module rc=$rc: $out"
cli set --ip 10.71.0.13 MODNAME x --timeout 500 >/dev/null; rc=$?
[ "$rc" = 3 ] || bad "silent module, set rc=$rc"
cli set --ip 10.71.0.14,10.71.0.99 MODNAME x >/dev/null 2>&1; rc=$?
[ "$rc" = 3 ] && ok "absent module: 3" || bad "absent module rc=$rc"
[ "$(sim get 10.71.0.14 MODNAME)" = "OK SE-Bridge" ] || bad "a run with an absent target still sent to the others"
sim fault 10.71.0.13 other_port=0 >/dev/null

echo "== search port held by another program: exit 4 and the owner named"
ip netns exec "$NS_PREFIX-tool" python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0", 48899))
open(sys.argv[1], "w").close(); time.sleep(30)' "$WORK/held" &
holder=$!
for _ in $(seq 100); do [ -e "$WORK/held" ] && break; sleep 0.05; done
out=$(cli query --all 2>&1); rc=$?
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
[ "$rc" = 4 ] && [[ "$out" == *"Port is occupied"* ]] && [[ "$out" == *"Process ID: $holder"* ]] && ok "port held: 4" ||
    bad "port held rc=$rc: $out"

echo "== export from one module, import into the other 49, query back equal"
sim set 10.71.0.10 IPCFG STATIC,10.9.9.9,255.255.0.0,10.9.0.1 >/dev/null
sim set 10.71.0.10 HOSTNAME '"site 7"' >/dev/null
sim set 10.71.0.10 UARTCFG 9600,7,EVEN,2,'"XON XOFF"' >/dev/null
cli export --ip 10.71.0.10 -o "$WORK/p.txt" >/dev/null; rc=$?
head -c 2 "$WORK/p.txt" | od -An -tx1 | grep -q "ff fe" || bad "export: no byte-order mark"
[ "$rc" = 0 ] || bad "export rc=$rc"
others=$(python3 -c '
import json, sys
print(",".join(x["ip"] for x in json.load(open(sys.argv[1])) if x["ip"] != "10.71.0.10"))' "$WORK/search.json")
# A generous limit: the wait ends as soon as every module has answered, and slowness on a busy
# machine is not a failure.
cli import "$WORK/p.txt" --ip "$others" --timeout 20000 >"$WORK/import.txt"; rc=$?
lines=$(( $(grep -c . <(iconv -f UTF-16 -t UTF-8 "$WORK/p.txt")) ))
replies=$(awk -F'\t' '$3 == "ok"' "$WORK/import.txt" | wc -l)
[ "$rc" = 0 ] && [ "$replies" = $((lines * 49)) ] && ok "import: $replies ok replies" || bad "import rc=$rc: $replies of $((lines * 49)) ok"
cli query --all --json >"$WORK/all.json"; rc=$?
[ "$rc" = 0 ] || bad "query --all rc=$rc"
# Every module's values equal the source's (the read-only identity commands included: the
# simulator lets the catalogue's commands be written).
src=$(python3 -c '
import json, sys
print([x["mac"] for x in json.load(open(sys.argv[1])) if x["ip"] == "10.71.0.10"][0])' "$WORK/search.json")
diffs=$(flat <"$WORK/all.json" | SRC="$src" python3 -c '
import os, sys
rows = [l.split(" ", 1) for l in sys.stdin.read().splitlines()]
by = {}
for mac, rest in rows:
    by.setdefault(mac, []).append(rest)
src = by.pop(os.environ["SRC"])
print(len(by) + 1, sum(1 for v in by.values() if v != src))')
[ "$diffs" = "50 0" ] && ok "50 modules equal" || bad "modules after import (count, differing): $diffs"

echo "== query --all with the default pacing reads the same"
: >"$WORK/default.ini"
netns_exec tool timeout 120 "$CLI" query --all --json --config "$WORK/default.ini" >"$WORK/all2.json"; rc=$?
[ "$rc" = 0 ] && cmp -s <(flat <"$WORK/all.json" | sort) <(flat <"$WORK/all2.json" | sort) &&
    ok "default pacing: same values" || bad "default pacing rc=$rc: the values differ"

exit $fail
