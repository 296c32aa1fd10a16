#!/usr/bin/env bash
# Prints how long atconfig-cli takes to provision 50 simulated modules (two subnets, in
# namespaces made here) with the default pacing of Cfg.ini: search, export from one module,
# import into the other 49, query all 50. Needs root; not run by ctest.
#   bash bench/bench_cli_provision.sh [BUILD-DIR]
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
. "$SRC/tests/e2e/netns_lib.sh"
netns_can_run || exit 1
netns_init
WORK=$(mktemp -d)
trap 'netns_teardown; rm -rf "$WORK"' EXIT
netns_add tool >/dev/null && netns_add mods >/dev/null || exit 1
netns_link tool mods 10.71.0.1/24 10.71.0.2/24 && netns_addrs mods "$NS_LAST_B" 10.71.0 10 34 24 || exit 1
netns_link tool mods 10.72.0.1/24 10.72.0.2/24 && netns_addrs mods "$NS_LAST_B" 10.72.0 10 34 24 || exit 1
netns_exec mods python3 "$SRC/tools/modsim/modsim.py" --udp 10.71.0.10-10.71.0.34/24 --udp 10.72.0.10-10.72.0.34/24 \
    --catalogue "$BUILD/data.db" --no-stdin --timeout 900 >"$WORK/sim.out" 2>&1 &
for _ in $(seq 100); do grep -qs READY "$WORK/sim.out" && break; sleep 0.1; done
: >"$WORK/Cfg.ini" # an empty file: the default pacing
cli() { netns_exec tool "$BUILD/atconfig-cli" "$@" --config "$WORK/Cfg.ini"; }
t() {
    local s e rc
    s=$(date +%s%N); "$@" >"$WORK/out"; rc=$?; e=$(date +%s%N)
    awk -v ns=$((e - s)) -v rc="$rc" -v cmd="$*" 'BEGIN { printf "%8.2f s  exit %d  %s\n", ns / 1e9, rc, cmd }' | cut -c1-100
}
t cli search --json
others=$(cli search --json | python3 -c '
import json, sys
print(",".join(x["ip"] for x in json.load(sys.stdin) if x["ip"] != "10.71.0.10"))')
t cli export --ip 10.71.0.10 -o "$WORK/p.txt"
t cli import "$WORK/p.txt" --ip "$others"
t cli query --ip 10.71.0.20
t cli query --all
