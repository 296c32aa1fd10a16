#!/usr/bin/env bash
# The Debian package: built from this build folder, its content checked, installed, used by a
# throwaway normal user (the command-line tool, then the window with its read-only program
# folder, ended by SIGTERM: the settings must land in the user's configuration folder), then
# purged. Root only (it installs a package and makes a user); skipped otherwise.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
BUILD="$ATCONFIG_BUILD_DIR"
[ -f "$BUILD/CPackConfig.cmake" ] && [ -x "$BUILD/atconfig" ] || { echo "FAIL: the build is not complete"; exit 1; }
# An atconfig package installed by someone else is left alone.
if dpkg-query -W -f='${Status}' atconfig 2>/dev/null | grep -q installed; then
    echo "skipped: a package atconfig is installed already"; exit 77
fi

WORK=$(mktemp -d /tmp/atconfig-pkg.XXXXXX)
chmod 755 "$WORK"
USR="atcfgt$$"
INSTALLED=0
pid= wpid=
cleanup() {
    for p in $wpid $pid; do kill -KILL "$p" 2>/dev/null; done
    id "$USR" >/dev/null 2>&1 && userdel -r "$USR" >/dev/null 2>&1
    [ "$INSTALLED" = 1 ] && dpkg --purge atconfig >/dev/null 2>&1
    rm -rf "$WORK"
}
trap cleanup EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }

echo "== build"
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
    { echo "FAIL: cpack"; tail -n 30 "$WORK/cpack.log"; exit 1; }
DEB=$(ls "$WORK"/pkg/atconfig_*.deb 2>/dev/null | head -n 1)
[ -n "$DEB" ] || { echo "FAIL: no atconfig_*.deb"; exit 1; }

echo "== content"
dpkg-deb -c "$DEB" | awk '{ print $6 ($7 ? " " $7 " " $8 : "") }' >"$WORK/content"
for want in ./usr/lib/atconfig/atconfig ./usr/lib/atconfig/atconfig-cli ./usr/lib/atconfig/data.db \
    "./usr/bin/atconfig -> ../lib/atconfig/atconfig" "./usr/bin/atconfig-cli -> ../lib/atconfig/atconfig-cli" \
    ./usr/share/applications/atconfig.desktop ./usr/share/icons/hicolor/scalable/apps/atconfig.svg \
    ./usr/share/icons/hicolor/16x16/apps/atconfig.png ./usr/share/icons/hicolor/48x48/apps/atconfig.png \
    ./usr/share/icons/hicolor/256x256/apps/atconfig.png; do
    grep -qxF "$want" "$WORK/content" || bad "the package lacks $want"
done
grep -qv '^\./usr/' "$WORK/content" && bad "files outside /usr: $(grep -v '^\./usr/' "$WORK/content")"
deps=$(dpkg-deb -f "$DEB" Depends)
for d in libqt6widgets6 libqt6network6 libqt6serialport6 qt6-qpa-plugins libsqlite3-0 libcap2-bin; do
    [[ "$deps" == *"$d"* ]] || bad "Depends lacks $d: $deps"
done
dpkg-deb -x "$DEB" "$WORK/x"
grep -q '^Exec=atconfig$' "$WORK/x/usr/share/applications/atconfig.desktop" &&
    grep -q '^Icon=atconfig$' "$WORK/x/usr/share/applications/atconfig.desktop" || bad "desktop entry"
python3 - "$WORK/x/usr/share/icons/hicolor" <<'PY' || bad "icons"
import struct, sys
for s in (16, 24, 32, 48, 64, 128, 256):
    head = open("%s/%dx%d/apps/atconfig.png" % (sys.argv[1], s, s), "rb").read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (s, s), s
assert b"<svg" in open(sys.argv[1] + "/scalable/apps/atconfig.svg", "rb").read()
PY
[ "$fail" = 0 ] && ok "content, dependencies, desktop entry, icons"

echo "== install"
dpkg -i "$DEB" >"$WORK/install.log" 2>&1 || { echo "FAIL: dpkg -i"; cat "$WORK/install.log"; exit 1; }
INSTALLED=1
for f in atconfig atconfig-cli; do
    caps=$(getcap "/usr/lib/atconfig/$f")
    if [[ "$caps" == *cap_net_bind_service* && "$caps" == *cap_net_raw* ]]; then
        ok "$f has its capabilities"
    elif grep -q "refused the capabilities" "$WORK/install.log"; then
        ok "$f: the file system refused the capabilities and the installation said so"
    else
        bad "$f: no capabilities and no message: $caps; $(cat "$WORK/install.log")"
    fi
done

echo "== a normal user"
useradd -m -d "$WORK/home" -s /bin/sh "$USR" || { echo "FAIL: useradd"; exit 1; }
as_user() { runuser -u "$USR" -- env -i HOME="$WORK/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "$@"; }
out=$(as_user atconfig-cli --version); rc=$?
[ "$rc" = 0 ] && [ "$out" = "atconfig-cli $(dpkg-deb -f "$DEB" Version)" ] && ok "atconfig-cli --version" ||
    bad "atconfig-cli --version rc=$rc: $out"
as_user test -w /usr/lib/atconfig && bad "the program folder is writable for the user"

# The window in a network namespace of its own (made here) where that can be made: nothing it
# binds is reachable. It never searches by itself, so without one it runs as test_sigterm does.
NETNS=
unshare --net true 2>/dev/null && NETNS="unshare --net"
as_user mkdir "$WORK/home/work"
$NETNS runuser -u "$USR" -- env -i HOME="$WORK/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
    sh -c 'cd "$HOME/work" && exec atconfig' >"$WORK/window.log" 2>&1 &
pid=$!
CFG="$WORK/home/.config/atconfig"
for _ in $(seq 150); do [ -s "$CFG/data.db" ] && [ -s "$CFG/Language.ini" ] && break; sleep 0.1; done
sleep 1
# The window itself gets the signal, as from a session manager (runuser would end it harder).
wpid=$(pgrep -u "$USR" -x atconfig)
[ -n "$wpid" ] || bad "the window is not running: $(cat "$WORK/window.log")"
kill -TERM $wpid 2>/dev/null
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    bad "the window did not end on SIGTERM"; kill -KILL "$pid"
fi
wait "$pid"; rc=$?
[ "$rc" = 0 ] || bad "the window ended with $rc: $(cat "$WORK/window.log")"
for s in '\[AT\]' '\[FwUp\]' '\[Search\]' '\[System\]' 'Port=48899'; do
    grep -q "$s" "$CFG/Cfg.ini" 2>/dev/null || bad "Cfg.ini in $CFG lacks $s"
done
[ -s "$CFG/Language.ini" ] || bad "no Language.ini in $CFG"
[ -s "$WORK/home/work/SoftCfg.ini" ] || bad "no SoftCfg.ini in the working folder"
python3 - "$CFG/data.db" /usr/lib/atconfig/data.db <<'PY' || bad "the catalogue was not copied"
import sqlite3, sys
user, installed = (sqlite3.connect(p) for p in sys.argv[1:])
n = lambda c, t: c.execute("select count(*) from %s" % t).fetchone()[0]
assert n(user, "cmd") == n(installed, "cmd") > 0
assert n(user, "option") >= 10
PY
[ "$(ls /usr/lib/atconfig)" = "$(printf 'atconfig\natconfig-cli\ndata.db')" ] || bad "the program folder changed: $(ls /usr/lib/atconfig)"
[ "$fail" = 0 ] && ok "the settings landed in $CFG"

# The command-line tool reads the user's catalogue copy, read-only.
sum=$(md5sum <"$CFG/data.db")
as_user atconfig-cli query --serial "$WORK/no-such-port" >/dev/null 2>&1; rc=$?
[ "$rc" = 4 ] && [ "$(md5sum <"$CFG/data.db")" = "$sum" ] && ok "atconfig-cli: catalogue read, port missing: 4" ||
    bad "atconfig-cli query rc=$rc"

# The capabilities at work: the upgrade server binds ports 9, 67 and 69 for the user. Inside a
# network namespace made here (only a veth pair of its own), stopped by SIGTERM after the mode
# switch went out.
if [ -z "$NETNS" ]; then
    ok "upgrade server as a user: not checked, no network namespace can be made here"
else
    head -c 2048 /dev/zero >"$WORK/fw.bin"
    chmod 644 "$WORK/fw.bin"
    unshare --net sh -c 'ip link set lo up && ip link add v0 type veth peer name v1 &&
        ip addr add 10.99.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up &&
        exec runuser -u "$1" -- env -i HOME="$2/home" PATH=/usr/bin:/bin atconfig-cli upgrade --no-search \
            --mac 02AA00000001 --ip 10.99.0.2 --file "$2/fw.bin" --log "$2/home/up.log"' - "$USR" "$WORK" \
        >/dev/null 2>"$WORK/up.err" &
    pid=$!
    for _ in $(seq 100); do
        grep -qs '10.99.0.1:9 -> 10.99.0.2:9' "$WORK/home/up.log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    wpid=$(pgrep -u "$USR" -x atconfig-cli)
    [ -n "$wpid" ] && kill -TERM $wpid
    wait "$pid"; rc=$?
    if grep -q "refused the capabilities" "$WORK/install.log"; then
        ok "upgrade server as a user: not checked, the file system refused the capabilities"
    elif [ "$rc" = 143 ] && grep -q '10.99.0.1:9 -> 10.99.0.2:9' "$WORK/home/up.log"; then
        ok "the upgrade server runs for a normal user"
    else
        bad "upgrade as a user: rc=$rc: $(cat "$WORK/up.err")"
    fi
fi

echo "== purge"
dpkg --purge atconfig >/dev/null 2>&1 && INSTALLED=0 || bad "dpkg --purge"
[ ! -e /usr/lib/atconfig ] && [ ! -e /usr/bin/atconfig ] || bad "files left after the purge"
exit $fail
