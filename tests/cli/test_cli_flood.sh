#!/usr/bin/env bash
# Floods inside namespaces made here, bounded in time: garbage and forged datagrams at up to
# 100,000 per second on the search port while atconfig-cli queries ten simulated modules, then
# on ports 67 and 69 while it upgrades one. Every reply is still matched, the upgrade
# completes and the server stops promptly; the figures (datagrams handled per second, largest
# event-loop gap, peak memory) are printed.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
DB="$ATCONFIG_BUILD_DIR/data.db"
SRC="$ATCONFIG_SOURCE_DIR"
[ -x "$CLI" ] && [ -f "$DB" ] || { echo "FAIL: atconfig-cli or data.db is not built"; exit 1; }
RATE=${FLOOD_RATE:-100000}
# Growth of peak memory the flood may cause over a quiet run: far above what the flood needs,
# far below unbounded growth (10 s of it kept would be gigabytes).
MAX_GROWTH_KB=200000

netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null && netns_add flood >/dev/null || exit 1
netns_link tool mods 10.75.0.1/24 10.75.0.2/24 || exit 1
MODIF=$NS_LAST_B
netns_addrs mods "$MODIF" 10.75.0 10 19 24 || exit 1
netns_link tool flood 10.76.0.1/24 10.76.0.2/24 || exit 1

netns_exec mods python3 "$SRC/tools/modsim/modsim.py" --udp 10.75.0.10-10.75.0.19/24 --catalogue "$DB" \
    --no-stdin --timeout 600 >"$WORK/sim.out" 2>&1 &
netns_wait_ready "$WORK/sim.out" "READY udp=10" || { echo "FAIL: simulator not ready"; cat "$WORK/sim.out"; exit 1; }

fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }
flood() { netns_exec flood timeout 120 python3 "$SRC/tools/modsim/flood.py" "$@"; }
flat() {
    python3 -c '
import json, sys
for d in json.load(sys.stdin):
    for c in d["commands"]:
        print(d.get("mac"), c["command"], c["status"], json.dumps(c.get("values")))' | sort
}
rss_of() { sed -n 's/.*peak memory \([0-9]*\) KB.*/\1/p' "$1"; }

# The default pacing: the batch runs for seconds, with its pauses, inside the flood.
: >"$WORK/Cfg.ini"
cli() { netns_exec tool timeout 300 env ATCONFIG_LOOP_STATS=1 "$CLI" "$@" --config "$WORK/Cfg.ini"; }

echo "== quiet query of ten modules"
cli query --all --json >"$WORK/quiet.json" 2>"$WORK/quiet.err"; rc=$?
cat "$WORK/quiet.err"
[ "$rc" = 0 ] || bad "quiet query rc=$rc"
flat <"$WORK/quiet.json" >"$WORK/quiet.txt"
[ "$(awk '$3 == "ok"' "$WORK/quiet.txt" | wc -l)" -gt 100 ] || bad "quiet query: few commands: $(wc -l <"$WORK/quiet.txt")"

echo "== the same query under a flood of $RATE datagrams/s on the search port"
# Aimed at the tool's address on the flood link and at its broadcast address: both reach
# the search port's sockets.
flood --kind search --rate "$RATE" --seconds 60 --stop-file "$WORK/stop1" --to 10.76.0.1:48899 --to 10.76.0.255:48899 --broadcast \
    >"$WORK/flood1.out" &
fp=$!
sleep 1
cli query --all --json >"$WORK/flooded.json" 2>"$WORK/flooded.err"; rc=$?
touch "$WORK/stop1"; wait "$fp"
grep '^loop' "$WORK/flooded.err"
cat "$WORK/flood1.out"
[ "$rc" = 0 ] || bad "query under flood rc=$rc: $(grep -m3 -v '^loop' "$WORK/flooded.err")"
flat <"$WORK/flooded.json" >"$WORK/flooded.txt"
cmp -s "$WORK/quiet.txt" "$WORK/flooded.txt" && ok "every reply matched under the flood" ||
    bad "replies differ under the flood: $(diff "$WORK/quiet.txt" "$WORK/flooded.txt" | head -n 5)"
quiet=$(rss_of "$WORK/quiet.err")
rss=$(rss_of "$WORK/flooded.err")
[ -n "$rss" ] && [ -n "$quiet" ] && [ "$rss" -lt $((quiet + MAX_GROWTH_KB)) ] &&
    ok "peak memory $rss KB (quiet run $quiet KB)" || bad "peak memory '$rss' KB, quiet run '$quiet' KB"

echo "== an upgrade under a flood on ports 67 and 69"
MODIP=10.75.0.10
MAC=$(python3 -c 'import json, sys
print([d["mac"] for d in json.load(open(sys.argv[1])) if d["ip"] == sys.argv[2]][0])' "$WORK/quiet.json" "$MODIP")
{ printf 'AB12'; head -c 300000 /dev/urandom; } >"$WORK/fw.bin"
rm -f "$WORK/ready"
netns_exec mods python3 "$SRC/tools/modsim/fwup_module.py" --iface "$MODIF" --ip "$MODIP/24" --mac "$MAC" \
    --tag 41423132 --ready-file "$WORK/ready" --wait 90 >"$WORK/fw.json" 2>"$WORK/fw.log" &
mp=$!
for _ in $(seq 100); do [ -e "$WORK/ready" ] && break; sleep 0.05; done
flood --kind bootp --rate "$((RATE / 2))" --seconds 90 --stop-file "$WORK/stop2" --to 10.76.0.1:67 --to 10.76.0.255:67 --broadcast \
    >"$WORK/flood67.out" &
f67=$!
flood --kind tftp --rate "$((RATE / 2))" --seconds 90 --stop-file "$WORK/stop2" --to 10.76.0.1:69 >"$WORK/flood69.out" &
f69=$!
sleep 1
t0=$(date +%s%N)
out=$(cli upgrade --ip "$MODIP" --file "$WORK/fw.bin" 2>"$WORK/up.err"); rc=$?
t1=$(date +%s%N)
touch "$WORK/stop2"; wait "$f67" "$f69"
cat "$WORK/flood67.out" "$WORK/flood69.out"
[ "$rc" = 0 ] || kill "$mp" 2>/dev/null
wait "$mp"
grep '^loop' "$WORK/up.err"
echo "upgrade under flood: $(( (t1 - t0) / 1000000 )) ms"
[ "$rc" = 0 ] && [ "$out" = "$MAC"$'\t'"$MODIP"$'\tok' ] && ok "upgrade completed under the flood" ||
    bad "upgrade under flood rc=$rc: $out $(grep -v '^loop' "$WORK/up.err" | tail -n 5)"
sha=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get("sha256", ""))' "$WORK/fw.json" 2>/dev/null)
[ "$sha" = "$(tail -c +5 "$WORK/fw.bin" | sha256sum | cut -d' ' -f1)" ] || bad "upgrade under flood: image differs"
exit $fail
