#!/usr/bin/env bash
# Prints how long Ansible takes to find nothing to change on 100 simulated modules (forks 10,
# one inventory host per module, the module_params task) beside one atconfig-cli run over the
# same modules, and where Ansible's time goes: a no-op module task on the same 100 hosts and
# 100 atconfig-cli runs one after another (the runs of one jump host take turns). Then the
# layout for a large site: one task for the whole site (module_params with modules:, one
# apply), for 100 and for 1,000 modules. Namespaces made here; needs root; not run by ctest.
#   bash bench/bench_ansible.sh [BUILD-DIR]        BENCH_BIG=0 leaves out the 1,000 modules
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
BIG=${BENCH_BIG:-1000}
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
. "$SRC/tests/e2e/netns_lib.sh"
netns_can_run || exit 1
command -v ansible-playbook >/dev/null || { echo "ansible-playbook missing (package ansible-core)"; exit 1; }
netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.75.0.1/24 10.75.0.2/24 && netns_addrs mods "$NS_LAST_B" 10.75.0 10 109 24 || exit 1
if [ "$BIG" -gt 0 ]; then
    netns_link tool mods 10.76.0.1/16 10.76.0.2/16 && netns_addr_blocks mods "$NS_LAST_B" 10.76 "$BIG" || exit 1
fi
# start_sim NAME SIMULATOR-ARGS...: modules answering on the control socket $WORK/NAME;
# stop_sim NAME ends them.
declare -A SIMPID
start_sim() {
    local name=$1; shift
    rm -f "$WORK/$name.out"
    netns_exec mods python3 "$SRC/tools/modsim/modsim.py" "$@" --catalogue "$BUILD/data.db" \
        --no-stdin --control "$WORK/$name" --timeout 3600 >"$WORK/$name.out" 2>&1 &
    SIMPID[$name]=$!
    netns_wait_ready "$WORK/$name.out" "READY" 60 || { echo "simulator not ready"; exit 1; }
}
sim() { local c=$1; shift; printf '%s\n' "$@" | socat -t 10 - "UNIX-CONNECT:$WORK/$c"; }
stop_sim() { sim "$1" quit >/dev/null; wait "${SIMPID[$1]}"; }

: >"$WORK/Cfg.ini" # an empty file: the default pacing
: >"$WORK/ansible.cfg"
mkdir -p "$WORK/home" "$WORK/tmp"
CLI="$BUILD/atconfig-cli"
cli() { netns_exec tool "$CLI" "$@" --config "$WORK/Cfg.ini" --catalogue "$BUILD/data.db" --timeout 10000; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }
run() { # the wall time of a command in ns, and its exit status
    local s e
    s=$(date +%s%N); "$@" >"$WORK/out" 2>"$WORK/err"; e=$?; echo "$(($(date +%s%N) - s)) $e"
}
play() { # INVENTORY PLAYBOOK [ARGS]
    netns_exec tool env -i PATH="$PATH" HOME="$WORK/home" LANG=C.UTF-8 ANSIBLE_CONFIG="$WORK/ansible.cfg" \
        ANSIBLE_COLLECTIONS_PATH="$SRC/ansible" ANSIBLE_LOCAL_TEMP="$WORK/tmp" ANSIBLE_REMOTE_TEMP="$WORK/tmp" \
        ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PIPELINING=1 \
        ansible-playbook -f 10 -i "$@"
}
changed() { sed -n 's/.* changed=\([0-9]*\) .*/\1/p' "$WORK/out" | awk '{ n += $1 } END { print n + 0 }'; }
row() { printf '%-62s %8s s  %s\n' "$1" "$2" "$3"; }

# The site list: a name per module and the site's time settings for all (golden file); the
# modules are brought to it first, so every timed run below finds nothing to change. The
# 1,000 come after the 100, so that the 100's searches hear only their own.
start_sim small --udp 10.75.0.10-10.75.0.109/24
sim small list | tr ' ' '\n' | sed -n 's|^\(10\.75\.[0-9.]*\):[0-9]*/\(.*\)$|\1 \2|p' >"$WORK/mods.txt"
if [ "$BIG" -gt 0 ]; then
    start_sim big "${NS_SPECS[@]}"
    sim big list | tr ' ' '\n' | sed -n 's|^\(10\.76\.[0-9.]*\):[0-9]*/\(.*\)$|\1 \2|p' >>"$WORK/mods.txt"
    stop_sim big
fi
python3 - "$WORK" "$CLI" "$BUILD/data.db" <<'PY'
import json, sys
work, cli, db = sys.argv[1:]
mods = [l.split() for l in open(work + "/mods.txt")]
small = [m for m in mods if m[0].startswith("10.75.")]
big = [m for m in mods if m[0].startswith("10.76.")]
common = {"ansible_connection": "local", "ansible_python_interpreter": "/usr/bin/python3",
          "atconfig_cli": cli, "atconfig_catalogue": db, "atconfig_config": work + "/Cfg.ini", "atconfig_lock": work + "/cli.lock",
          "site_golden": work + "/golden.txt"}
def entries(ms):
    return [{"mac": mac, "params": {"MODNAME": "bench-%s" % ip.replace(".", "-")}} for ip, mac in ms]
def hosts(ms):
    return {"m%d" % i: {"module_mac": mac, "module_name": "bench-%s" % ip.replace(".", "-")}
            for i, (ip, mac) in enumerate(ms)}
json.dump({"all": {"vars": common, "hosts": hosts(small)}}, open(work + "/per_module.yml", "w"))
for name, ms in (("site100", small), ("site_big", big)):
    json.dump({"all": {"vars": dict(common, site_modules=entries(ms)), "hosts": {"jump": {}}}},
              open("%s/%s.yml" % (work, name), "w"))
    with open("%s/%s.csv" % (work, name), "w") as f:
        f.write("mac,MODNAME\n" + "".join("%s,%s\n" % (e["mac"], e["params"]["MODNAME"]) for e in entries(ms)))
PY
printf '\xff\xfe' >"$WORK/golden.txt"
printf 'AT+NTP=ON,time.example,UTC+1\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$WORK/golden.txt"
cat >"$WORK/per_module_play.yml" <<'EOF'
- hosts: all
  gather_facts: false
  tasks:
    - atconfig.modules.module_params:
        mac: "{{ module_mac }}"
        params: { MODNAME: "{{ module_name }}" }
        golden: "{{ site_golden }}"
        cli: "{{ atconfig_cli }}"
        catalogue: "{{ atconfig_catalogue }}"
        config: "{{ atconfig_config }}"
        lock_file: "{{ atconfig_lock }}"
EOF
cat >"$WORK/noop_play.yml" <<'EOF'
- hosts: all
  gather_facts: false
  tasks:
    - ansible.builtin.ping:
EOF
cat >"$WORK/site_play.yml" <<'EOF'
- hosts: all
  gather_facts: false
  tasks:
    - atconfig.modules.module_params:
        modules: "{{ site_modules }}"
        golden: "{{ site_golden }}"
        search_wait: 10000
        reply_timeout: 10000
        cli: "{{ atconfig_cli }}"
        catalogue: "{{ atconfig_catalogue }}"
        config: "{{ atconfig_config }}"
        lock_file: "{{ atconfig_lock }}"
EOF
# A busy machine may leave a few replies of 1,000 modules late: the next apply does the rest.
prepare() {
    local try
    for try in 1 2 3; do
        cli apply "$WORK/$1.csv" --golden "$WORK/golden.txt" --snapshot-dir "$WORK/tmp" --search-wait 10000 \
            >"$WORK/prepare.out" 2>&1 && return 0
    done
    echo "could not prepare the modules of $1:"; tail "$WORK/prepare.out"; exit 1
}
prepare site100

echo "100 modules, nothing to change (machine: $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
read -r ns rc < <(run cli apply "$WORK/site100.csv" --golden "$WORK/golden.txt" --dry-run --search-wait 10000)
cli_ns=$ns
row "atconfig-cli apply --dry-run, one run for all" "$(secs "$ns")" "exit $rc"
read -r ns rc < <(run cli diff --golden "$WORK/golden.txt" --all --search-wait 1000)
row "atconfig-cli diff --golden --all (listens the whole 1 s search)" "$(secs "$ns")" "exit $rc"
read -r ns rc < <(run play "$WORK/per_module.yml" "$WORK/per_module_play.yml")
per_ns=$ns
row "ansible-playbook, one host and task per module, forks 10" "$(secs "$ns")" \
    "exit $rc, changed=$(changed), $(awk -v a="$per_ns" -v b="$cli_ns" 'BEGIN { printf "%.0fx the CLI", a / b }')"
read -r ns rc < <(run play "$WORK/per_module.yml" "$WORK/noop_play.yml")
noop_ns=$ns
row "  of which Ansible alone: ping on the same 100 hosts" "$(secs "$ns")" "exit $rc"
# The same atconfig-cli work the tasks do, one module a run, one run after another.
s=$(date +%s%N)
while read -r ip mac; do
    printf 'mac,MODNAME\n%s,bench-%s\n' "$mac" "${ip//./-}" >"$WORK/one.csv"
    cli apply "$WORK/one.csv" --golden "$WORK/golden.txt" --dry-run >/dev/null 2>&1
done < <(grep '^10\.75\.' "$WORK/mods.txt")
serial_ns=$(($(date +%s%N) - s))
row "  and 100 atconfig-cli runs of one module each, in turn" "$(secs "$serial_ns")" ""
read -r ns rc < <(run play "$WORK/site100.yml" "$WORK/site_play.yml")
row "ansible-playbook, one task for the site (modules: 100)" "$(secs "$ns")" "exit $rc, changed=$(changed)"
if [ "$BIG" -gt 0 ]; then
    stop_sim small
    start_sim big "${NS_SPECS[@]}"
    prepare site_big
    echo "$BIG modules, nothing to change"
    read -r ns rc < <(run cli apply "$WORK/site_big.csv" --golden "$WORK/golden.txt" --dry-run --search-wait 10000)
    row "atconfig-cli apply --dry-run, one run for all" "$(secs "$ns")" \
        "exit $rc, $(grep -c $'\tno-reply\t' "$WORK/out") commands without a reply"
    read -r ns rc < <(run play "$WORK/site_big.yml" "$WORK/site_play.yml")
    row "ansible-playbook, one task for the site (modules: $BIG)" "$(secs "$ns")" "exit $rc, changed=$(changed)"
    row "one task per module, estimated from the 100 above" \
        "$(awk -v a="$per_ns" -v n="$BIG" 'BEGIN { printf "%.0f", a / 1e9 * n / 100 }')" ""
fi
