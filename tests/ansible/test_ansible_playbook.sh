#!/usr/bin/env bash
# The collection driven by Debian's ansible-playbook (forks 10) inside namespaces made here,
# one inventory host per simulated module: the first run changes the modules that differ, the
# second changes nothing, a check run sends no set order, --diff shows old and new values, and
# a module that refuses a value fails its own host only. The simulator counts the set orders.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
CLI="$ATCONFIG_BUILD_DIR/atconfig-cli"
DB="$ATCONFIG_BUILD_DIR/data.db"
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
[ -x "$CLI" ] && [ -f "$DB" ] || { echo "FAIL: atconfig-cli or data.db is not built"; exit 1; }
command -v ansible-playbook >/dev/null || { echo "FAIL: ansible-playbook missing (package ansible-core)"; exit 1; }
N=6

netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.74.0.1/24 10.74.0.2/24 || exit 1
netns_addrs mods "$NS_LAST_B" 10.74.0 10 $((10 + N - 1)) 24 || exit 1
netns_exec mods python3 "$SIM" --udp "10.74.0.10-10.74.0.$((10 + N - 1))/24" --distinct \
    --catalogue "$DB" --no-stdin --control "$WORK/ctl" --timeout 600 >"$WORK/sim.out" 2>&1 &
netns_wait_ready "$WORK/sim.out" "READY udp=$N" || { echo "FAIL: simulator not ready"; cat "$WORK/sim.out"; exit 1; }
sim() { printf '%s\n' "$@" | socat -t 5 - "UNIX-CONNECT:$WORK/ctl"; }
IPS=$(seq -f '10.74.0.%g' 10 $((10 + N - 1)))
# Set lines every module received since the last call, as "IP WORD" lines.
sets() {
    for ip in $IPS; do echo "sets $ip"; done | socat -t 5 - "UNIX-CONNECT:$WORK/ctl" | python3 -c '
import json, sys
ips = sys.argv[1].split()
for ip, line in zip(ips, sys.stdin):
    for word, _value in json.loads(line[3:]):
        print(ip, word)' "$IPS"
}

fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }

printf '[AT]\nMaxSendOrdersCount=5\nMaxSendBufLen=2\nSendOrdersDelayMs=10\n' >"$WORK/Cfg.ini"
python3 - >"$WORK/golden.txt" <<'PY'
import sys
sys.stdout.buffer.write(b"\xff\xfe" + "AT+NTP=ON,time.example,UTC+1\r\n".encode("utf-16-le"))
PY
# The site list keyed by MAC and one inventory host per module; the last two modules already
# hold their values.
sim list | tr ' ' '\n' | sed -n 's|^\(10\.74\.0\.[0-9]*\):[0-9]*/\(.*\)$|\1 \2|p' >"$WORK/mods.txt"
[ "$(wc -l <"$WORK/mods.txt")" = "$N" ] || { echo "FAIL: simulator list: $(cat "$WORK/mods.txt")"; exit 1; }
python3 - "$WORK" "$CLI" "$DB" <<'PY'
import json, sys
work, cli, db = sys.argv[1:]
mods = [l.split() for l in open(work + "/mods.txt")]
site = {mac: {"ip": ip, "name": "site %02d" % i} for i, (ip, mac) in enumerate(mods)}
hosts = {"m%d" % i: {"module_mac": mac} for i, (ip, mac) in enumerate(mods)}
inv = {"all": {"vars": {"ansible_connection": "local", "ansible_python_interpreter": "/usr/bin/python3",
                        "atconfig_cli": cli, "atconfig_catalogue": db, "atconfig_config": work + "/Cfg.ini",
                        "atconfig_lock": work + "/cli.lock",
                        "site_golden": work + "/golden.txt", "site_firmware": "V2.1.7",
                        "site_modules": site},
               "children": {"modules": {"hosts": hosts}}}}
json.dump(inv, open(work + "/inventory.yml", "w"), indent=1)  # JSON is YAML
PY
for i in 4 5; do
    ip=10.74.0.$((10 + i))
    sim "set $ip MODNAME site 0$i" "set $ip NTP ON,time.example,UTC+1" >/dev/null
done

mkdir -p "$WORK/home" "$WORK/tmp"
: >"$WORK/ansible.cfg"  # no settings from the machine or the user
# play [ARGS...]: runs the playbook in the tool's namespace; output in $WORK/play.out, status in RC.
play() {
    netns_exec tool env -i PATH="$PATH" HOME="$WORK/home" LANG=C.UTF-8 \
        ANSIBLE_COLLECTIONS_PATH="$ATCONFIG_SOURCE_DIR/ansible" ANSIBLE_LOCAL_TEMP="$WORK/tmp" \
        ANSIBLE_REMOTE_TEMP="$WORK/tmp" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PIPELINING=1 \
        ANSIBLE_CONFIG="$WORK/ansible.cfg" \
        timeout 300 ansible-playbook -f 10 -i "$WORK/inventory.yml" \
        "$ATCONFIG_SOURCE_DIR/tests/ansible/playbook/commission.yml" "$@" >"$WORK/play.out" 2>&1
    RC=$?
}
# "host:changed:failed" per host from the play recap, sorted.
recap() {
    sed -n 's/^\(m[0-9]*\) *: ok=[0-9]* *changed=\([0-9]*\) *unreachable=[0-9]* *failed=\([0-9]*\).*/\1:\2:\3/p' \
        "$WORK/play.out" | sort | tr '\n' ' '
}
show() { echo "--- ansible-playbook (status $RC):"; cat "$WORK/play.out"; }

echo "== a check run with --diff sends no set order and shows old and new values"
# A newer firmware too: check mode says every module would be upgraded, and nothing is sent.
play --check --diff -e site_firmware=V2.2.0
want="m0:2:0 m1:2:0 m2:2:0 m3:2:0 m4:1:0 m5:1:0 "
s=$(sets)
old=$(sim "get 10.74.0.11 MODNAME" | cut -c4-)
if [ "$RC" = 0 ] && [ "$(recap)" = "$want" ] && [ -z "$s" ] &&
    grep -qF -- "-    \"MODNAME\": \"$old\"" "$WORK/play.out" && grep -qF -- '+    "MODNAME": "\"site 01\""' "$WORK/play.out" &&
    grep -qF -- '+    "NTP": "ON,time.example,UTC+1"' "$WORK/play.out" &&
    [ "$(grep -cF -- '+    "version": "V2.2.0"' "$WORK/play.out")" = "$N" ]; then
    ok "check run: $(recap), no set order, diff shows $old -> site 01"
else
    bad "check run: recap $(recap), sets: $s"; show
fi

echo "== the first run changes the four modules that differ, only where they differ"
play
s=$(sets | sort | tr '\n' ',')
want_sets="10.74.0.10 MODNAME,10.74.0.10 NTP,10.74.0.11 MODNAME,10.74.0.11 NTP,10.74.0.12 MODNAME,10.74.0.12 NTP,10.74.0.13 MODNAME,10.74.0.13 NTP,"
if [ "$RC" = 0 ] && [ "$(recap)" = "m0:1:0 m1:1:0 m2:1:0 m3:1:0 m4:0:0 m5:0:0 " ] && [ "$s" = "$want_sets" ] &&
    [ "$(sim "get 10.74.0.13 MODNAME")" = 'OK "site 03"' ]; then
    ok "first run: $(recap)"
else
    bad "first run: recap $(recap), sets $s"; show
fi

echo "== the second run changes nothing and sends no set order"
play
s=$(sets)
[ "$RC" = 0 ] && [ "$(recap)" = "m0:0:0 m1:0:0 m2:0:0 m3:0:0 m4:0:0 m5:0:0 " ] && [ -z "$s" ] &&
    ok "second run: changed=0 everywhere" || { bad "second run: recap $(recap), sets $s"; show; }

echo "== a module that refuses a value fails its own host only"
sim "fault 10.74.0.15 refuse=MODNAME" "set 10.74.0.15 MODNAME other" >/dev/null
play --tags params
mac5=$(awk '$1 == "10.74.0.15" {print $2}' "$WORK/mods.txt")
if [ "$RC" = 2 ] && [ "$(recap)" = "m0:0:0 m1:0:0 m2:0:0 m3:0:0 m4:0:0 m5:0:1 " ] &&
    grep -qF "$mac5 refused MODNAME=\\\"site 05\\\": +ERR=-5" "$WORK/play.out"; then
    ok "refusal: $(recap)"
else
    bad "refusal: status $RC, recap $(recap)"; show
fi
exit $fail
