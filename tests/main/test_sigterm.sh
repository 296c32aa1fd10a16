#!/usr/bin/env bash
# A first start in an empty program folder, then SIGTERM (and SIGINT): the window closes the
# orderly way and both settings files are written, "Cfg.ini" beside the program and
# "SoftCfg.ini" in the working folder.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
for sig in TERM INT; do
    app="$tmp/$sig/app" work="$tmp/$sig/work"
    mkdir -p "$app" "$work"
    cp "$ATCONFIG_BUILD_DIR/atconfig" "$app/"
    (cd "$work" && QT_QPA_PLATFORM=offscreen exec "$app/atconfig") >"$tmp/$sig.log" 2>&1 &
    pid=$!
    # Wait until the catalogue exists: the window is up by then.
    for _ in $(seq 100); do [ -s "$app/data.db" ] && break; sleep 0.1; done
    sleep 1
    kill -$sig $pid
    for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then
        echo "SIG$sig: still running"; kill -9 $pid; fail=1; continue
    fi
    wait $pid; rc=$?
    [ $rc = 0 ] || { echo "SIG$sig: exit status $rc"; cat "$tmp/$sig.log"; fail=1; }
    for s in '\[AT\]' '\[FwUp\]' '\[Search\]' '\[System\]' 'Port=48899'; do
        grep -q "$s" "$app/Cfg.ini" 2>/dev/null || { echo "SIG$sig: Cfg.ini lacks $s"; fail=1; }
    done
    [ -s "$work/SoftCfg.ini" ] || { echo "SIG$sig: no SoftCfg.ini in the working folder"; fail=1; }
    [ ! -e "$app/SoftCfg.ini" ] || { echo "SIG$sig: SoftCfg.ini in the program folder"; fail=1; }
    grep -q 'Baud=115200' "$work/SoftCfg.ini" || { echo "SIG$sig: baud text not stored"; fail=1; }
done
[ $fail = 0 ] && echo "both signals close the window and write the settings"
exit $fail
