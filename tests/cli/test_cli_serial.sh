#!/usr/bin/env bash
# atconfig-cli with --serial against the simulator's module on a pseudo-terminal. No network
# is touched, so no namespace and no root are needed.
set -u
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
DB="$ATCONFIG_BUILD_DIR/data.db"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
[ -x "$CLI" ] && [ -f "$DB" ] || { echo "FAIL: atconfig-cli or data.db is not built"; exit 1; }
WORK=$(mktemp -d)
SIMPID=
cleanup() { [ -n "$SIMPID" ] && kill "$SIMPID" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

# The module starts outside its configuration state: --enter-config is needed first.
python3 "$SIM" --pty --serial-transparent --catalogue "$DB" --no-stdin --control "$WORK/ctl" \
    --timeout 300 >"$WORK/sim.out" 2>&1 &
SIMPID=$!
for _ in $(seq 100); do grep -qs READY "$WORK/sim.out" && break; sleep 0.1; done
PTY=$(sed -n 's/.*pty=\([^ ]*\).*/\1/p' "$WORK/sim.out")
[ -n "$PTY" ] || { echo "FAIL: simulator not ready"; cat "$WORK/sim.out"; exit 1; }
sim() { echo "$*" | socat -t 5 - "UNIX-CONNECT:$WORK/ctl"; }

printf '[AT]\nMaxSendOrdersCount=0\nMaxSendBufLen=1000\nSendOrdersDelayMs=20\n' >"$WORK/Cfg.ini"
cli() { timeout 120 "$CLI" "$@" --serial "$PTY" --config "$WORK/Cfg.ini"; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }

echo "== outside the configuration state nothing answers: exit 3"
cli query --commands MODNAME --timeout 600 >/dev/null 2>&1; rc=$?
[ "$rc" = 3 ] && ok "transparent: 3" || bad "transparent rc=$rc"

echo "== --enter-config, then query fills every command"
cmds=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select count(*) from cmd").fetchone()[0])' "$DB")
cli query --enter-config >"$WORK/q.txt"; rc=$?
okc=$(awk -F'\t' -v p="$PTY" '$1 == p && $3 == "ok"' "$WORK/q.txt" | wc -l)
[ "$rc" = 0 ] && [ "$okc" = "$cmds" ] && ok "query: $okc of $cmds" || bad "query rc=$rc: $okc of $cmds"

echo "== set, then query reads it back"
out=$(cli set NTP ON "time server" UTC+8); rc=$?
[ "$rc" = 0 ] && [ "$out" = "$PTY"$'\tNTP\tok\t+OK' ] || bad "set rc=$rc: $out"
out=$(cli query --commands NTP); rc=$?
[ "$rc" = 0 ] && [ "$out" = "$PTY"$'\tNTP\tok\tON,"time server",UTC+8' ] && ok "set read back" || bad "read back rc=$rc: $out"

echo "== a failure reply gives exit 1"
out=$(cli set NOSUCH 1 2>/dev/null); rc=$?
[ "$rc" = 1 ] && [[ "$out" == *$'\tfail\t+ERR'* ]] && ok "failure: 1" || bad "failure rc=$rc: $out"

echo "== export, change, import: the values come back"
cli export -o "$WORK/p.txt" >/dev/null || bad "export rc=$?"
cli set HOSTNAME changed >/dev/null
cli set IPCFG STATIC 10.1.1.1 255.0.0.0 10.0.0.1 >/dev/null
cli import "$WORK/p.txt" >"$WORK/imp.txt"; rc=$?
[ "$rc" = 0 ] && ! grep -qv $'\tok\t' "$WORK/imp.txt" || bad "import rc=$rc: $(grep -v $'\tok\t' "$WORK/imp.txt")"
cli export -o "$WORK/p2.txt" >/dev/null
cmp -s "$WORK/p.txt" "$WORK/p2.txt" && ok "import restored the export" || bad "export after import differs"

echo "== send and the macros"
out=$(cli send 'AT+HOSTNAME[0d]'); rc=$?
[ "$rc" = 0 ] && [ "$out" = $'AT+HOSTNAME\n+OK=se-bridge' ] && ok "send" || bad "send rc=$rc: $out"
cli send --macro SELFTEST >/dev/null; rc=$?
[ "$(sim last serial | cut -d' ' -f3)" = "41542B53454C46544553540D0A" ] && [ "$rc" = 0 ] && ok "macro" ||
    bad "macro rc=$rc, the module got $(sim last serial)"

echo "== a module that stops answering: exit 3; --exit-config leaves the state"
sim fault serial drop=-1 >/dev/null
cli query --commands MODNAME --timeout 500 >/dev/null 2>&1; rc=$?
[ "$rc" = 3 ] && ok "silent: 3" || bad "silent rc=$rc"
sim fault serial drop=0 >/dev/null
cli query --commands MODNAME --exit-config >/dev/null; rc=$?
[ "$rc" = 0 ] || bad "query with --exit-config rc=$rc"
cli query --commands MODNAME --timeout 500 >/dev/null 2>&1; rc=$?
[ "$rc" = 3 ] && ok "left the configuration state" || bad "after --exit-config rc=$rc"

echo "== --json for set, send, export and import; --log FILE holds the traffic with its headers"
cli query --commands MODNAME --enter-config >/dev/null
out=$(cli set NTP ON "tab	here" UTC+8 --json --log "$WORK/set.log"); rc=$?
python3 - "$out" "$PTY" <<'PY' && [ "$rc" = 0 ] && ok "set --json" || bad "set --json rc=$rc: $out"
import json, sys
d = json.loads(sys.argv[1])
assert d == [{"port": sys.argv[2], "command": "NTP", "status": "ok", "reply": "+OK"}], d
PY
grep -q '^>\[Tx ->\]' "$WORK/set.log" && grep -q '^AT+NTP=ON,"tab	here",UTC+8' "$WORK/set.log" &&
    ok "--log FILE" || bad "--log FILE: $(cat "$WORK/set.log")"
out=$(cli query --commands NTP); rc=$?
[ "$out" = "$PTY"$'\tNTP\tok\tON,"tab\\there",UTC+8' ] && ok "a tab inside a field is escaped" || bad "escaped rc=$rc: $out"
cli set NTP ON "time server" UTC+8 >/dev/null
out=$(cli send 'AT+HOSTNAME[0d]' --json); rc=$?
python3 - "$out" <<'PY' && [ "$rc" = 0 ] && ok "send --json" || bad "send --json rc=$rc: $out"
import json, sys
d = json.loads(sys.argv[1])
assert d[0]["status"] == "ok" and d[0]["lines"] == ["AT+HOSTNAME", "+OK=se-bridge"], d
PY
out=$(cli export -o "$WORK/pj.txt" --json); rc=$?
python3 - "$out" "$WORK/pj.txt" <<'PY' && [ "$rc" = 0 ] && ok "export --json" || bad "export --json rc=$rc: $out"
import json, sys
d = json.loads(sys.argv[1])
assert d["file"] == sys.argv[2] and d["commands"] > 0 and d["left_out"] == [], d
PY
out=$(cli import "$WORK/pj.txt" --json); rc=$?
python3 - "$out" <<'PY' && [ "$rc" = 0 ] && ok "import --json" || bad "import --json rc=$rc: $out"
import json, sys
d = json.loads(sys.argv[1])
assert d[0]["complete"] and d[0]["lines"] and all(l["status"] == "ok" for l in d[0]["lines"]), d
PY
echo "== an output file that cannot be written: exit 4 before anything is sent"
before=$(sim last serial)
cli export -o "$WORK/no/such/dir/p.txt" >/dev/null 2>&1; rc=$?
[ "$rc" = 4 ] && [ "$(sim last serial)" = "$before" ] && ok "export to nowhere: 4" || bad "export to nowhere rc=$rc"
cli query --log "$WORK/no/such/dir/q.log" >/dev/null 2>&1; rc=$?
[ "$rc" = 4 ] && [ "$(sim last serial)" = "$before" ] && ok "log to nowhere: 4" || bad "log to nowhere rc=$rc"

echo "== SIGINT and SIGTERM end a run cleanly, --exit-config still sends AT+ENTM"
sim fault serial drop=-1 >/dev/null
for sig in TERM INT; do
    rm -f "$WORK/sig.log"
    "$CLI" query --serial "$PTY" --config "$WORK/Cfg.ini" --commands MODNAME --timeout 60000 --exit-config \
        --log "$WORK/sig.log" >/dev/null 2>"$WORK/sig.err" &
    pid=$!
    for _ in $(seq 100); do grep -qs 'AT+MODNAME' "$WORK/sig.log" && break; sleep 0.1; done
    kill -$sig $pid
    wait $pid; rc=$?
    want=$((128 + $(kill -l $sig)))
    [ "$rc" = "$want" ] && [ "$(sim last serial | cut -d' ' -f3)" = "41542B454E544D0D" ] &&
        grep -q "ended by SIG$sig" "$WORK/sig.err" && grep -q 'AT+ENTM' "$WORK/sig.log" && ok "SIG$sig: $rc, AT+ENTM sent" ||
        bad "SIG$sig: rc=$rc (want $want), the module got $(sim last serial), $(cat "$WORK/sig.err")"
    cli query --commands MODNAME --enter-config --timeout 500 >/dev/null 2>&1
done
sim fault serial drop=0 >/dev/null

echo "== a port that cannot be opened: exit 4"
timeout 60 "$CLI" query --serial "$WORK/no-such-tty" >/dev/null 2>&1; rc=$?
[ "$rc" = 4 ] && ok "no port: 4" || bad "no port rc=$rc"
exit $fail
