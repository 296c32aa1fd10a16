#!/usr/bin/env bash
# atconfig-cli's help and usage errors: nothing here reaches a network or a port.
set -u
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
[ -x "$CLI" ] || { echo "FAIL: atconfig-cli is not built"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail=0
expect() { # status description command...
    local want=$1 what=$2; shift 2
    timeout 30 "${CLI}" "$@" >"$WORK/out" 2>"$WORK/err"
    local rc=$?
    if [ "$rc" = "$want" ]; then echo "ok: $what"; else echo "FAIL: $what: exit $rc, $(cat "$WORK/err")"; fail=1; fi
}

expect 0 "overview" --help
grep -q "import" "$WORK/out" || { echo "FAIL: overview lacks the commands"; fail=1; }
for c in search query set send export import upgrade assign; do
    expect 0 "$c --help" "$c" --help
    grep -q "^Usage: atconfig-cli $c" "$WORK/out" && grep -q -- "--timeout" "$WORK/out" || { echo "FAIL: $c help"; fail=1; }
done
expect 0 "version" --version
grep -qx "atconfig-cli [0-9]*\.[0-9]*\.[0-9]*\.[0-9]*" "$WORK/out" || { echo "FAIL: version: $(cat "$WORK/out")"; fail=1; }
expect 0 "version, short" -V
expect 0 "overview names the exit statuses" --help
grep -q "4 fault of" "$WORK/out" && grep -q "SIGTERM 143" "$WORK/out" || { echo "FAIL: exit statuses not documented"; fail=1; }
for c in set send export import; do
    expect 0 "$c --help offers --json" "$c" --help
    grep -q -- "--json" "$WORK/out" || { echo "FAIL: $c has no --json"; fail=1; }
done
expect 2 "no command"
expect 2 "unknown command" frobnicate
expect 2 "unknown option" query --ip 10.0.0.1 --frob
expect 2 "no target" query
expect 2 "bad IP" query --ip 10.0.0.300
expect 2 "bad MAC" set --mac 02-A0-B1 X 1
expect 2 "serial with ip" query --serial /dev/null --ip 10.0.0.1
expect 2 "line setting without serial" query --ip 10.0.0.1 --baud 9600
expect 2 "bad parity" query --serial /dev/null --parity Weird
expect 2 "bad flow" query --serial /dev/null --flow XON
expect 2 "bad timeout" query --ip 10.0.0.1 --timeout soon
expect 2 "set without value" set --ip 10.0.0.1 MODNAME
expect 2 "import without file" import --ip 10.0.0.1
expect 2 "assign without modules" assign
expect 2 "assign by MAC and by address at once" assign --mac 02A0B1C2D3E4 --ip 10.0.0.9 --shared 10.0.0.1 --first 10.0.0.20
expect 2 "assign --mac without --ip" assign --mac 02A0B1C2D3E4
expect 2 "assign, bad first address" assign --shared 10.0.0.1 --first 10.0.0.256
# A catalogue from before the address options: refused before any search, with the options named.
python3 - "$ATCONFIG_BUILD_DIR/data.db" "$WORK/old.db" <<'PY'
import shutil, sqlite3, sys
shutil.copy(sys.argv[1], sys.argv[2])
c = sqlite3.connect(sys.argv[2])
c.execute("DELETE FROM option WHERE opt_key LIKE 'addr_%'")
c.commit()
c.close()
PY
expect 4 "assign with a catalogue without address options" assign --shared 10.0.0.1 --first 10.0.0.20 --catalogue "$WORK/old.db"
grep -q "addr_cmd" "$WORK/err" || { echo "FAIL: the options are not named: $(cat "$WORK/err")"; fail=1; }
# Found before anything is sent: the addresses below are never searched for.
expect 2 "export from two modules" export --ip 10.0.0.1 --ip 10.0.0.2
expect 2 "export from every module" export --all
expect 2 "export by IP and MAC" export --ip 10.0.0.1 --mac 02A0B1C2D3E4
expect 2 "--log without FILE" query --ip 10.0.0.1 --log
expect 4 "--log into a missing folder" query --ip 10.0.0.1 --log "$WORK/no/such/x.log"
expect 4 "export into a missing folder" export --serial "$WORK/none" -o "$WORK/no/such/p.txt"
expect 4 "missing config" query --ip 10.0.0.1 --config "$WORK/none.ini"
expect 4 "missing catalogue" query --ip 10.0.0.1 --catalogue "$WORK/none.db"
printf 'not a database' >"$WORK/bad.db"
expect 4 "broken catalogue" query --serial "$WORK/none" --catalogue "$WORK/bad.db"
grep -q "bad.db" "$WORK/err" || { echo "FAIL: the broken catalogue is not named: $(cat "$WORK/err")"; fail=1; }

# The catalogue is only read: a file without option rows and tables stays byte for byte.
python3 - "$WORK/thin.db" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.executescript("CREATE TABLE category (catg_name, catg_own_category, catg_order);"
                "CREATE TABLE cmd (cmd_name, cmd_own_category, cmd_order);"
                "CREATE TABLE param (param_name, param_own_cmd, param_order);")
c.close()
PY
sum=$(md5sum <"$WORK/thin.db")
expect 4 "thin catalogue, port missing" query --serial "$WORK/none" --catalogue "$WORK/thin.db"
[ "$(md5sum <"$WORK/thin.db")" = "$sum" ] && [ ! -e "$WORK/thin.db-journal" ] ||
    { echo "FAIL: the catalogue was changed"; fail=1; }

# Without --catalogue and without a catalogue beside the program or in the user's folder.
mkdir -p "$WORK/bare" "$WORK/home"
cp "$CLI" "$WORK/bare/"
XDG_CONFIG_HOME="$WORK/home" CLI="$WORK/bare/atconfig-cli" expect 4 "no catalogue anywhere" query --serial "$WORK/none"
grep -q "no catalogue" "$WORK/err" || { echo "FAIL: no catalogue: $(cat "$WORK/err")"; fail=1; }
[ ! -e "$WORK/bare/data.db" ] || { echo "FAIL: a catalogue was created"; fail=1; }
expect 2 "unknown --commands" query --serial "$WORK/none" --commands NOSUCHCMD
expect 2 "unknown macro" send --serial "$WORK/none" --macro NOSUCH
printf 'AT+A=1\r\n' >"$WORK/u8.txt"
expect 2 "import file without byte-order mark" import "$WORK/u8.txt" --serial "$WORK/none"

# Search ports below 1024 are root's: a normal user gets a usage error, from --port or from
# Cfg.ini. In a network namespace of its own, so that a search would go nowhere.
if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
    chmod 755 "$WORK"
    printf '[Search]\nPort=67\n' >"$WORK/low.ini"
    chmod 644 "$WORK/low.ini"
    CLI_REAL=$CLI
    CLI="unshare"
    as_nobody=(--net setpriv --reuid=65534 --regid=65534 --clear-groups "$CLI_REAL")
    expect 2 "--port 80 as a normal user" "${as_nobody[@]}" search --port 80
    grep -q "below 1024" "$WORK/err" || { echo "FAIL: --port 80: $(cat "$WORK/err")"; fail=1; }
    expect 2 "[Search] Port=67 as a normal user" "${as_nobody[@]}" search --config "$WORK/low.ini"
    grep -q "Cfg.ini.*below 1024" "$WORK/err" || { echo "FAIL: Port=67: $(cat "$WORK/err")"; fail=1; }
    CLI=$CLI_REAL
else
    echo "skipped: search ports below 1024 as a normal user (needs root and unshare --net)"
fi
exit $fail
