# Network-namespace helpers for tests (source this file; needs root and iproute2).
# Every namespace and link made here carries the run's unique prefix and is removed by
# netns_teardown, which netns_init installs as an EXIT trap.
#
#   netns_init                      unique prefix in $NS_PREFIX, scratch folder $WORK, trap set
#   netns_wait_ready FILE REGEX [S] waits up to S seconds (10) for a line matching REGEX
#   netns_add NAME                  namespace $NS_PREFIX-NAME with loopback up; echoes its name
#   netns_link A B IPA/LEN IPB/LEN  veth pair between two namespaces, addresses, links up
#   netns_addrs NS DEV BASE FROM TO LEN   adds BASE.FROM .. BASE.TO to DEV in one batch
#   netns_exec NAME CMD...          runs CMD inside the namespace
#   netns_addr_blocks NS DEV NET COUNT   COUNT addresses NET.1.1, NET.1.2 .. (/16, 250 per block);
#                                   the simulator's --udp options for them in the array NS_SPECS

netns_can_run() {
    [ "$(id -u)" = 0 ] || { echo "SKIP: needs root to create network namespaces"; return 1; }
    command -v ip >/dev/null || { echo "SKIP: ip (iproute2) is missing"; return 1; }
    ip netns list >/dev/null 2>&1 || { echo "SKIP: ip netns is not usable here"; return 1; }
    # "ip netns exec" remounts / and /sys in a mount namespace of its own: in a chroot whose
    # root is no mount point that fails, though "ip netns add" works.
    local probe="atcprobe$$"
    ip netns add "$probe" 2>/dev/null || { echo "SKIP: ip netns add is not permitted here"; return 1; }
    if ! ip netns exec "$probe" true 2>/dev/null; then
        ip netns del "$probe" 2>/dev/null
        echo "SKIP: ip netns exec is not usable here (a chroot without its own root mount?)"
        return 1
    fi
    ip netns del "$probe"
}

netns_init() {
    NS_PREFIX="atc$$$(printf '%04x' $((RANDOM)))"
    NS_MADE=()
    WORK=$(mktemp -d)
    trap 'netns_teardown; rm -rf "$WORK"' EXIT
    trap 'exit 130' INT TERM
}

netns_teardown() {
    local ns
    for ns in "${NS_MADE[@]}"; do
        # Processes left inside would keep the namespace's links alive.
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    NS_MADE=()
}

netns_add() {
    local ns="$NS_PREFIX-$1"
    ip netns add "$ns" || return 1
    NS_MADE+=("$ns")
    ip -n "$ns" link set lo up
    echo "$ns"
}

# Interface names are limited to 15 characters: keep them short and unique per run.
NS_LINK_SEQ=0
netns_link() {
    local a="$NS_PREFIX-$1" b="$NS_PREFIX-$2" ipa="$3" ipb="$4"
    NS_LINK_SEQ=$((NS_LINK_SEQ + 1))
    local va="va${NS_LINK_SEQ}x$$" vb="vb${NS_LINK_SEQ}x$$"
    va=${va:0:15}; vb=${vb:0:15}
    ip link add "$va" type veth peer name "$vb" || return 1
    ip link set "$va" netns "$a" && ip link set "$vb" netns "$b" || return 1
    [ -n "$ipa" ] && ip -n "$a" addr add "$ipa" dev "$va"
    [ -n "$ipb" ] && ip -n "$b" addr add "$ipb" dev "$vb"
    ip -n "$a" link set "$va" up && ip -n "$b" link set "$vb" up
    NS_LAST_A="$va"; NS_LAST_B="$vb"
}

netns_addrs() {
    local ns="$NS_PREFIX-$1" dev="$2" base="$3" from="$4" to="$5" len="$6" f i
    f=$(mktemp)
    for ((i = from; i <= to; i++)); do echo "addr add $base.$i/$len dev $dev"; done >"$f"
    ip -n "$ns" -batch "$f"; local rc=$?
    rm -f "$f"
    return $rc
}

netns_exec() {
    local ns="$NS_PREFIX-$1"; shift
    ip netns exec "$ns" "$@"
}

netns_wait_ready() {
    local file="$1" re="$2" tries=$(( ${3:-10} * 10 ))
    for ((; tries > 0; tries--)); do
        grep -qE "$re" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

netns_addr_blocks() {
    local ns="$1" dev="$2" net="$3" left="$4" block=1 n
    NS_SPECS=()
    while [ "$left" -gt 0 ]; do
        n=$(( left > 250 ? 250 : left ))
        netns_addrs "$ns" "$dev" "$net.$block" 1 "$n" 16 || return 1
        NS_SPECS+=(--udp "$net.$block.1-$net.$block.$n/16")
        left=$((left - n)); block=$((block + 1))
    done
}
