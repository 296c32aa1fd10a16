#!/usr/bin/env bash
# Prints how long atconfig-cli apply takes for a plan of 100 simulated modules that each differ
# in 3 commands, beside the same work done by hand: query --all of those commands plus the same
# 300 set orders sent by set (three runs, one per command, to all 100); then the set orders of a
# second apply. Default pacing of Cfg.ini; namespaces made here. Needs root; not run by ctest.
#   bash bench/bench_cli_apply.sh [BUILD-DIR]
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
. "$SRC/tests/e2e/netns_lib.sh"
netns_can_run || exit 1
netns_init
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.74.0.1/24 10.74.0.2/24 && netns_addrs mods "$NS_LAST_B" 10.74.0 10 109 24 || exit 1
netns_exec mods python3 "$SRC/tools/modsim/modsim.py" --udp 10.74.0.10-10.74.0.109/24 \
    --catalogue "$BUILD/data.db" --no-stdin --control "$WORK/ctl" --timeout 900 >"$WORK/sim.out" 2>&1 &
netns_wait_ready "$WORK/sim.out" "READY udp=100" || { echo "simulator not ready"; exit 1; }
sim_lines() { socat -t 10 - "UNIX-CONNECT:$WORK/ctl"; }
sim() { printf '%s\n' "$@" | sim_lines; }
IPS=$(seq -f '10.74.0.%g' 10 109)
sets() { for ip in $IPS; do echo "sets $ip"; done | sim_lines | python3 -c '
import json, sys
print(sum(len(json.loads(l[3:])) for l in sys.stdin if l.startswith("OK ")))'; }
: >"$WORK/Cfg.ini" # an empty file: the default pacing
cli() { netns_exec tool "$BUILD/atconfig-cli" "$@" --config "$WORK/Cfg.ini" --timeout 10000; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }
run() { # the wall time of a command in ns, on standard output; its exit status beside
    local s e
    s=$(date +%s%N); "$@" >"$WORK/out" 2>"$WORK/err"; echo "$(($(date +%s%N) - s)) $?"
}

sim list | tr ' ' '\n' | sed -n 's|^10\.74\.0\.[0-9]*:[0-9]*/\(.*\)$|\1|p' >"$WORK/macs.txt"
awk 'BEGIN { print "mac,MODNAME,HOSTNAME,PACKTIME" } { print $1 ",site-" NR ",host-" NR "," 30 + NR % 50 }' \
    "$WORK/macs.txt" >"$WORK/plan.csv"
all=$(echo $IPS | tr ' ' ',')

sets >/dev/null
read -r apply_ns apply_rc < <(run cli apply "$WORK/plan.csv" --snapshot-dir "$WORK" --search-wait 1000)
apply_sets=$(sets)
sim reset >/dev/null
read -r query_ns query_rc < <(run cli query --all --commands MODNAME,HOSTNAME,PACKTIME --search-wait 1000)
# --all listens the whole search wait; named modules end it early, as apply does.
read -r queryip_ns queryip_rc < <(run cli query --ip "$all" --commands MODNAME,HOSTNAME,PACKTIME --search-wait 1000)
set_ns=0
set_rc=0
for c in "MODNAME site" "HOSTNAME host" "PACKTIME 40"; do
    read -r ns rc < <(run cli set --ip "$all" $c)
    set_ns=$((set_ns + ns))
    [ "$rc" = 0 ] || set_rc=$rc
done
manual_sets=$(sets)
sim reset >/dev/null
cli apply "$WORK/plan.csv" --snapshot-dir "$WORK" --search-wait 1000 >/dev/null 2>&1
sets >/dev/null
read -r again_ns again_rc < <(run cli apply "$WORK/plan.csv" --snapshot-dir "$WORK" --search-wait 1000)
again_sets=$(sets)

printf '%-44s %8s s  exit %s  set orders %s\n' "apply, 100 modules x 3 differing commands" \
    "$(secs "$apply_ns")" "$apply_rc" "$apply_sets"
printf '%-44s %8s s  exit %s\n' "query --all of the 3 commands" "$(secs "$query_ns")" "$query_rc"
printf '%-44s %8s s  exit %s\n' "query --ip (the 100) of the 3 commands" "$(secs "$queryip_ns")" "$queryip_rc"
printf '%-44s %8s s  exit %s  set orders %s\n' "set x3 to 100 modules (300 set orders)" \
    "$(secs "$set_ns")" "$set_rc" "$manual_sets"
awk -v a="$apply_ns" -v q="$query_ns" -v p="$queryip_ns" -v s="$set_ns" 'BEGIN {
    printf "%-44s %8.2f\n", "apply / (query --all + sets)", a / (q + s)
    printf "%-44s %8.2f\n", "apply / (query --ip + sets)", a / (p + s) }'
printf '%-44s %8s s  exit %s  set orders %s\n' "second apply of the same plan" "$(secs "$again_ns")" \
    "$again_rc" "$again_sets"
