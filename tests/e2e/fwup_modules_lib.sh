# Several simulated modules for upgrade tests and benchmarks (source after netns_lib.sh and
# netns_init). Module i (1..N) lives in namespace mod$i, linked to the tool's namespace by a
# veth pair of its own: tool 10.81.i.1/24, module 10.81.i.2/24. The search side (modsim.py)
# answers first; the upgrade side (fwup_module.py) then waits for its mode switch.
#
#   fwup_modules_setup N            namespaces, links, a search simulator in each; sets FW_MACS
#   fwup_modules_start TAG [I:ARGS] upgrade side of every module (ARGS for module I only)
#   fwup_modules_wait               waits for them; their JSON lines in $WORK/fwmod$i.json

fwup_modules_setup() {
    local n=$1 i
    FW_N=$n
    FW_IFACES=()
    netns_add tool >/dev/null || return 1
    for ((i = 1; i <= n; i++)); do
        netns_add "mod$i" >/dev/null || return 1
        netns_link tool "mod$i" "10.81.$i.1/24" "10.81.$i.2/24" || return 1
        FW_IFACES[$i]=$NS_LAST_B
        netns_exec "mod$i" python3 "$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py" --udp "10.81.$i.2/24" \
            --no-stdin --timeout 600 >"$WORK/sim$i.out" 2>&1 &
    done
    for ((i = 1; i <= n; i++)); do
        netns_wait_ready "$WORK/sim$i.out" "READY udp=1" || { echo "simulator $i not ready"; return 1; }
    done
    # MAC of each module, by its address.
    declare -gA FW_MACS=()
    local ip mac
    while IFS=$'\t' read -r ip mac _; do FW_MACS[$ip]=$mac; done \
        < <(netns_exec tool timeout 60 "$ATCONFIG_BUILD_DIR/atconfig-cli" search --wait 1000)
    [ "${#FW_MACS[@]}" = "$n" ] || { echo "search found ${#FW_MACS[@]} of $n modules"; return 1; }
}

fwup_modules_start() {
    local tag=$1 i extra
    shift
    FW_PIDS=()
    for ((i = 1; i <= FW_N; i++)); do
        extra=()
        for spec in "$@"; do
            [ "${spec%%:*}" = "$i" ] && read -r -a extra <<<"${spec#*:}"
        done
        rm -f "$WORK/fwready$i"
        netns_exec "mod$i" python3 "$ATCONFIG_SOURCE_DIR/tools/modsim/fwup_module.py" --iface "${FW_IFACES[$i]}" \
            --ip "10.81.$i.2/24" --mac "${FW_MACS[10.81.$i.2]}" --tag "$tag" --ready-file "$WORK/fwready$i" \
            --wait 120 "${extra[@]}" >"$WORK/fwmod$i.json" 2>"$WORK/fwmod$i.log" &
        FW_PIDS[$i]=$!
    done
    for ((i = 1; i <= FW_N; i++)); do
        for _ in $(seq 100); do [ -e "$WORK/fwready$i" ] && break; sleep 0.05; done
    done
}

fwup_modules_wait() {
    local i
    for ((i = 1; i <= FW_N; i++)); do wait "${FW_PIDS[$i]}" 2>/dev/null; done
}

# Gives every module its address back (the upgrade side drops it) for the next round.
fwup_modules_reset() {
    local i
    for ((i = 1; i <= FW_N; i++)); do
        ip -n "$NS_PREFIX-mod$i" addr flush dev "${FW_IFACES[$i]}"
        ip -n "$NS_PREFIX-mod$i" addr add "10.81.$i.2/24" dev "${FW_IFACES[$i]}"
    done
}
