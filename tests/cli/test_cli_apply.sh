#!/usr/bin/env bash
# atconfig-cli apply and diff against 20 simulated modules with values of their own, inside
# namespaces made here: a plan of addresses and names plus a golden file; what each module
# received is counted by the simulator.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
DB="$ATCONFIG_BUILD_DIR/data.db"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
[ -x "$CLI" ] && [ -f "$DB" ] || { echo "FAIL: atconfig-cli or data.db is not built"; exit 1; }

netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.73.0.1/24 10.73.0.2/24 || exit 1
netns_addrs mods "$NS_LAST_B" 10.73.0 10 29 24 || exit 1
netns_exec mods python3 "$SIM" --udp 10.73.0.10-10.73.0.29/24 --distinct \
    --catalogue "$DB" --no-stdin --control "$WORK/ctl" --timeout 600 >"$WORK/sim.out" 2>&1 &
netns_wait_ready "$WORK/sim.out" "READY udp=20" || { echo "FAIL: simulator not ready"; cat "$WORK/sim.out"; exit 1; }
sim_lines() { socat -t 5 - "UNIX-CONNECT:$WORK/ctl"; }
sim() { printf '%s\n' "$@" | sim_lines; }
IPS=$(seq -f '10.73.0.%g' 10 29)
# Set lines all modules received since the last call.
sets() { for ip in $IPS; do echo "sets $ip"; done | sim_lines | python3 -c '
import json, sys
print(sum(len(json.loads(l[3:])) for l in sys.stdin if l.startswith("OK ")))'; }

printf '[AT]\nMaxSendOrdersCount=5\nMaxSendBufLen=2\nSendOrdersDelayMs=10\n' >"$WORK/Cfg.ini"
cli() { netns_exec tool timeout 120 "$CLI" "$@" --config "$WORK/Cfg.ini"; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }
mkdir "$WORK/snap"

# The plan: each module its own address and name; the golden file: a link target and time
# settings for all, in the export format.
sim list | tr ' ' '\n' | sed -n 's|^\(10\.73\.0\.[0-9]*\):[0-9]*/\(.*\)$|\1 \2|p' >"$WORK/mods.txt"
[ "$(wc -l <"$WORK/mods.txt")" = 20 ] || { echo "FAIL: simulator list: $(cat "$WORK/mods.txt")"; exit 1; }
python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
mods = [l.split() for l in open(work + "/mods.txt")]
with open(work + "/plan.csv", "w", newline="") as f:
    f.write("mac,IPCFG,MODNAME\r\n")
    for i, (ip, mac) in enumerate(mods):
        f.write('%s,"STATIC,10.50.0.%d,255.255.255.0,10.50.0.1","site %02d"\r\n' % (mac.lower(), i + 1, i + 1))
lines = ['AT+LINKA=TCPC,"cloud,7",9000,0', "AT+NTP=ON,pool.example,UTC+1"]
with open(work + "/golden.txt", "wb") as f:
    f.write(b"\xff\xfe" + "".join(l + "\r\n" for l in lines).encode("utf-16-le"))
PY
first_ip=10.73.0.12
first_mac=$(awk -v ip=$first_ip '$1 == ip {print $2}' "$WORK/mods.txt")
before=$(sim "values $first_ip")

echo "== a bad plan is refused before anything is sent"
printf 'mac,IPCFG,VER\n%s,DHCP,\n' "$first_mac" >"$WORK/bad.csv"
out=$(cli apply "$WORK/bad.csv" --snapshot-dir "$WORK/snap" 2>&1); rc=$?
[ "$rc" = 2 ] && [[ "$out" == *"bad.csv:1:11: VER cannot be set"* ]] && [[ "$out" == *"bad.csv:2:14: IPCFG takes 4"* ]] &&
    ok "bad plan: 2" || bad "bad plan rc=$rc: $out"

echo "== a dry run compares and sends no set"
cli apply "$WORK/plan.csv" --golden "$WORK/golden.txt" --dry-run --json >"$WORK/dry.json"; rc=$?
n=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
st = [c["status"] for m in d["modules"] for c in m["commands"]]
print(len(d["modules"]), len(st), st.count("differs"), d["set_orders"])' "$WORK/dry.json")
s=$(sets)
[ "$rc" = 1 ] && [ "$n" = "20 80 80 0" ] && [ "$s" = 0 ] && [ -z "$(ls "$WORK/snap")" ] &&
    ok "dry run: $n, no set" || bad "dry run rc=$rc: $n, sets $s"

echo "== apply brings 20 modules to their targets, verified by read-back"
cli apply "$WORK/plan.csv" --golden "$WORK/golden.txt" --snapshot-dir "$WORK/snap" --report "$WORK/r.csv" \
    >"$WORK/apply.txt"; rc=$?
verified=$(awk -F'\t' '$3 == "verified"' "$WORK/apply.txt" | wc -l)
snaps=$(ls "$WORK/snap" | wc -l)
n=$(sets)
[ "$rc" = 0 ] && [ "$verified" = 80 ] && [ "$n" = 80 ] && [ "$snaps" = 20 ] &&
    ok "apply: $verified verified, $n set orders, $snaps rollback files" || bad "apply rc=$rc: $verified verified, $n sets, $snaps files"
[ "$(sim "get 10.73.0.29 IPCFG")" = "OK STATIC,10.50.0.20,255.255.255.0,10.50.0.1" ] &&
    [ "$(sim "get 10.73.0.29 LINKA")" = 'OK TCPC,"cloud,7",9000,0' ] || bad "module values: $(sim "values 10.73.0.29")"
[ "$(grep -c ',verified,' "$WORK/r.csv")" = 80 ] || bad "report: $(head -3 "$WORK/r.csv")"

echo "== a second apply sends no set"
cli apply "$WORK/plan.csv" --golden "$WORK/golden.txt" --snapshot-dir "$WORK/snap" >"$WORK/again.txt"; rc=$?
equal=$(awk -F'\t' '$3 == "equal"' "$WORK/again.txt" | wc -l)
s=$(sets)
[ "$rc" = 0 ] && [ "$equal" = 80 ] && [ "$s" = 0 ] && [ "$(ls "$WORK/snap" | wc -l)" = 20 ] &&
    ok "second apply: $equal equal, no set" || bad "second apply rc=$rc: $equal equal, $s sets"

echo "== diff: 0 when equal, 1 naming the module and command changed behind the tool's back"
cli diff --golden "$WORK/golden.txt" --all --search-wait 1000 >"$WORK/diff.txt"; rc=$?
[ "$rc" = 0 ] && [ "$(awk -F'\t' '$3 == "equal"' "$WORK/diff.txt" | wc -l)" = 40 ] && ok "diff equal" ||
    bad "diff rc=$rc: $(head -3 "$WORK/diff.txt")"
sim "set 10.73.0.15 NTP OFF,pool.example,UTC+1" >/dev/null
mac15=$(awk '$1 == "10.73.0.15" {print $2}' "$WORK/mods.txt")
out=$(cli diff --golden "$WORK/golden.txt" --all --search-wait 1000); rc=$?
line=$(printf '%s\n' "$out" | awk -F'\t' '$3 != "equal"')
[ "$rc" = 1 ] && [ "$line" = "$mac15"$'\tNTP\tdiffers\tOFF,pool.example,UTC+1\tON,pool.example,UTC+1\t' ] &&
    ok "diff names $mac15 NTP" || bad "diff rc=$rc: $line"

cli export --ip 10.73.0.20 -o "$WORK/export.txt" >/dev/null
out=$(cli diff --golden "$WORK/export.txt" --ip 10.73.0.20 2>&1); rc=$?
[ "$rc" = 0 ] && [[ "$out" == *"read-only commands left out: VER,MAC,SN"* ]] && ok "an exported file as golden" ||
    bad "exported file as golden rc=$rc: $out"

echo "== the rollback file restores the old values through import"
snap=$(ls "$WORK/snap"/"$first_mac"_*.txt)
cli import "$snap" --mac "$first_mac" >/dev/null; rc=$?
now=$(sim "values $first_ip")
[ "$rc" = 0 ] && [ "$now" = "$before" ] && ok "rollback restored" || bad "rollback rc=$rc: $before / $now"
sets >/dev/null

echo "== a module that refuses a command: fail with its reply, exit 1; a missing module: exit 3"
sim "fault $first_ip refuse=MODNAME" >/dev/null
printf 'mac,MODNAME\n%s,renamed\n' "$first_mac" >"$WORK/one.csv"
out=$(cli apply "$WORK/one.csv" --snapshot-dir "$WORK/snap"); rc=$?
[ "$rc" = 1 ] && [[ "$out" == "$first_mac"$'\tMODNAME\tfail\t'*$'\trenamed\t+ERR=-5'* ]] && ok "refused: 1" ||
    bad "refused rc=$rc: $out"
printf 'mac,MODNAME\n02FFFFFFFF01,x\n' >"$WORK/missing.csv"
out=$(cli apply "$WORK/missing.csv" --snapshot-dir "$WORK/snap" 2>/dev/null); rc=$?
[ "$rc" = 3 ] && [[ "$out" == *$'02FFFFFFFF01\t\tmissing'* ]] && [ "$(grep -c unplanned <<<"$out")" = 20 ] &&
    ok "missing: 3" || bad "missing rc=$rc: $out"
exit $fail
