#!/usr/bin/env bash
# Echo probes inside two namespaces made here: raw ICMP as root, datagram ICMP as an
# unprivileged user, the system's ping program when ICMP sockets are not allowed, and no probe
# at all when the ping program is missing too.
set -u
. "$ATCONFIG_SOURCE_DIR/tests/e2e/netns_lib.sh"
netns_can_run || exit 77
BIN="$ATCONFIG_BUILD_DIR/tst_ping"
netns_init
netns_add tool >/dev/null && netns_add peer >/dev/null || exit 1
netns_link tool peer 10.201.0.1/24 10.201.0.2/24 || exit 1
run() { # expect, user-mode, range
    netns_exec tool sysctl -qw net.ipv4.ping_group_range="$3" || return 1
    if [ "$2" != root ]; then
        local path=/usr/bin:/bin
        [ "$2" = user-noping ] && path=/nonexistent
        netns_exec tool setpriv --reuid=65534 --regid=65534 --clear-groups \
            env PATH="$path" PRESENT_IP=10.201.0.2 ABSENT_IP=10.201.0.77 EXPECT="$1" "$BIN"
    else
        netns_exec tool env PRESENT_IP=10.201.0.2 ABSENT_IP=10.201.0.77 EXPECT="$1" "$BIN"
    fi
}
fail=0
echo "== root, raw socket"; run reply root "1 0" || fail=1
echo "== user, datagram socket"; run reply user "0 2147483647" || fail=1
echo "== user, no ICMP socket allowed: the ping program"; run reply user "1 0" || fail=1
echo "== user, no ICMP socket allowed, no ping program"; run noprobe user-noping "1 0" || fail=1
exit $fail
