#!/usr/bin/env bash
# The Debian package: built from this build folder, its content checked, installed, used by a
# throwaway normal user in the group atconfig (the command-line tool, then the window with its
# read-only program folder, ended by SIGTERM: the settings must land in the user's configuration
# folder; a search and a full upgrade in namespaces made here), then purged. The programs hold
# no capability, so code injected through Qt's or libproxy's plugin paths runs without any; only
# the helper holds cap_net_bind_service and cap_net_raw, and a user outside the group is told
# which group to join. Root only (it installs a package and makes users); skipped otherwise.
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
USR="atcfgt$$" USR2="atcfgo$$"
GROUP=atconfig HELPER=/usr/lib/atconfig/atconfig-privhelper
GROUP_BEFORE=0
getent group "$GROUP" >/dev/null && GROUP_BEFORE=1
INSTALLED=0
pid= wpid=
NSS=()
cleanup() {
    for p in $wpid $pid; do kill -KILL "$p" 2>/dev/null; done
    for ns in "${NSS[@]}"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    for u in "$USR" "$USR2"; do id "$u" >/dev/null 2>&1 && userdel -r "$u" >/dev/null 2>&1; done
    [ "$INSTALLED" = 1 ] && dpkg --purge atconfig >/dev/null 2>&1
    [ "$GROUP_BEFORE" = 0 ] && getent group "$GROUP" >/dev/null && groupdel "$GROUP"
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
COLL=./usr/share/ansible/collections/ansible_collections/atconfig/modules
dpkg-deb -c "$DEB" | awk '{ print $6 ($7 ? " " $7 " " $8 : "") }' >"$WORK/content"
for want in ./usr/lib/atconfig/atconfig ./usr/lib/atconfig/atconfig-cli ./usr/lib/atconfig/data.db \
    ./usr/lib/atconfig/atconfig-privhelper ./usr/lib/atconfig/modsim/modsim.py ./usr/lib/atconfig/modsim/demo.py \
    ./usr/lib/atconfig/modsim/simmodule.py ./usr/lib/atconfig/modsim/fwup_module.py \
    "./usr/bin/atconfig -> ../lib/atconfig/atconfig" "./usr/bin/atconfig-cli -> ../lib/atconfig/atconfig-cli" \
    ./usr/share/applications/atconfig.desktop ./usr/share/icons/hicolor/scalable/apps/atconfig.svg \
    ./usr/share/icons/hicolor/16x16/apps/atconfig.png ./usr/share/icons/hicolor/48x48/apps/atconfig.png \
    ./usr/share/icons/hicolor/256x256/apps/atconfig.png ./usr/share/doc/atconfig/ansible.md \
    $COLL/galaxy.yml $COLL/meta/runtime.yml $COLL/README.md $COLL/plugins/modules/module_facts.py \
    $COLL/plugins/modules/module_params.py $COLL/plugins/modules/module_firmware.py \
    $COLL/plugins/module_utils/atconfig_cli.py $COLL/plugins/doc_fragments/cli.py; do
    grep -qxF "$want" "$WORK/content" || bad "the package lacks $want"
done
grep -qv '^\./usr/' "$WORK/content" && bad "files outside /usr: $(grep -v '^\./usr/' "$WORK/content")"
grep -E "^$COLL/(tests|.*__pycache__|.*\.pyc$)" "$WORK/content" && bad "the collection carries its tests or byte code"
deps=$(dpkg-deb -f "$DEB" Depends)
for d in libqt6widgets6 libqt6network6 libqt6serialport6 qt6-qpa-plugins libsqlite3-0 libcap2-bin passwd python3; do
    [[ "$deps" == *"$d"* ]] || bad "Depends lacks $d: $deps"
done
dpkg-deb -x "$DEB" "$WORK/x"
grep -q '^Exec=atconfig$' "$WORK/x/usr/share/applications/atconfig.desktop" &&
    grep -q '^Icon=atconfig$' "$WORK/x/usr/share/applications/atconfig.desktop" &&
    grep -q '^Exec=atconfig --demo$' "$WORK/x/usr/share/applications/atconfig.desktop" || bad "desktop entry"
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
REFUSED=0
grep -q "refused the capability" "$WORK/install.log" && REFUSED=1
for f in atconfig atconfig-cli; do
    caps=$(getcap "/usr/lib/atconfig/$f")
    [ -z "$caps" ] && ok "$f holds no capability" || bad "$f: $caps"
done
[ "$(stat -c '%a %U %G' "$HELPER")" = "750 root $GROUP" ] && ok "the helper is 0750 root:$GROUP" ||
    bad "the helper: $(stat -c '%a %U %G' "$HELPER")"
caps=$(getcap "$HELPER")
if [ "${caps#* }" = cap_net_bind_service,cap_net_raw=ep ]; then
    ok "the helper holds cap_net_bind_service and cap_net_raw alone"
elif [ "$REFUSED" = 1 ]; then
    ok "the helper: the file system refused the capability and the installation said so"
else
    bad "the helper: '$caps'; $(cat "$WORK/install.log")"
fi
# What an older version left behind goes at the next configure.
setcap cap_net_bind_service,cap_net_raw+ep /usr/lib/atconfig/atconfig-cli 2>/dev/null &&
    sh /var/lib/dpkg/info/atconfig.postinst configure 1.0.0.0 >/dev/null 2>&1
[ -z "$(getcap /usr/lib/atconfig/atconfig-cli)" ] && [ "$(getcap "$HELPER")" = "$caps" ] &&
    ok "configuring again removes the programs' old capabilities" ||
    bad "old capabilities left: $(getcap /usr/lib/atconfig/atconfig-cli)"

# Code a user could slip into the programs: one library that writes its CapEff to $CAPEFF_OUT,
# once as a Qt image-format plugin (QT_PLUGIN_PATH), once as a libproxy module (PX_MODULE_PATH).
mkdir -p "$WORK/inject/qt/imageformats" "$WORK/inject/px"
cat >"$WORK/inject/capeff.h" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__attribute__((constructor)) static void capeff_report(void) {
    const char* out = getenv("CAPEFF_OUT");
    FILE* in = fopen("/proc/self/status", "r");
    char line[256];
    while (out && in && fgets(line, sizeof line, in))
        if (strncmp(line, "CapEff:", 7) == 0) {
            FILE* f = fopen(out, "a");
            if (f) { fputs(line, f); fclose(f); }
        }
    if (in) fclose(in);
}
C
printf '#include "capeff.h"\n' >"$WORK/inject/px.c"
cat >"$WORK/inject/qtplugin.cpp" <<'CPP'
#include "capeff.h"
#include <QtGui/QImageIOPlugin>
class CapEffPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "capeff.json")
public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray&) const override { return nullptr; }
};
#include "qtplugin.moc"
CPP
echo '{ "Keys": [ "capeff" ] }' >"$WORK/inject/capeff.json"
QTINC=/usr/include/x86_64-linux-gnu/qt6
if ! { gcc -shared -fPIC -o "$WORK/inject/px/libcapeff.so" "$WORK/inject/px.c" &&
    /usr/lib/qt6/libexec/moc -o "$WORK/inject/qtplugin.moc" "$WORK/inject/qtplugin.cpp" &&
    g++ -std=c++17 -shared -fPIC -I"$QTINC" -I"$QTINC/QtCore" -I"$QTINC/QtGui" -I"$WORK/inject" \
        -o "$WORK/inject/qt/imageformats/libcapeff.so" "$WORK/inject/qtplugin.cpp" -lQt6Gui -lQt6Core; } \
    >"$WORK/inject.log" 2>&1; then
    echo "FAIL: the injected libraries do not build"; cat "$WORK/inject.log"; exit 1
fi
chmod -R a+rX "$WORK/inject"
# The users' code writes its reports here.
mkdir -m 1777 "$WORK/capeff"
capeff_zero() { # file, what
    if [ ! -s "$1" ]; then
        bad "$2: the injected library did not run"
    elif grep -qv $'^CapEff:\t0000000000000000$' "$1"; then
        bad "$2: injected code ran with $(sort -u "$1")"
    else
        ok "$2: injected code ran without capabilities"
    fi
}

echo "== a normal user"
useradd -m -d "$WORK/home" -s /bin/sh -G "$GROUP" "$USR" || { echo "FAIL: useradd"; exit 1; }
useradd -M -d "$WORK/home2" -s /bin/sh "$USR2" || { echo "FAIL: useradd"; exit 1; }
mkdir -p "$WORK/home2" && chown "$USR2" "$WORK/home2"
as_user() { runuser -u "$USR" -- env -i HOME="$WORK/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "$@"; }
out=$(as_user atconfig-cli --version); rc=$?
[ "$rc" = 0 ] && [ "$out" = "atconfig-cli $(dpkg-deb -f "$DEB" Version)" ] && ok "atconfig-cli --version" ||
    bad "atconfig-cli --version rc=$rc: $out"
as_user test -w /usr/lib/atconfig && bad "the program folder is writable for the user"
# Ansible finds the collection without any configuration.
out=$(as_user ansible-doc -t module atconfig.modules.module_params 2>&1); rc=$?
[ "$rc" = 0 ] && [[ "$out" == *"> ATCONFIG.MODULES.MODULE_PARAMS"*"(/usr/share/ansible/collections/"* ]] &&
    ok "ansible-doc finds atconfig.modules.module_params" || bad "ansible-doc rc=$rc: $out"
# The demo modules of the installed simulator, on loopback only.
out=$(as_user atconfig-cli --demo 3 search 2>"$WORK/demo.err" | cut -f2 | sort | tr '\n' ' ')
[ "$out" = "02A0B1C2D3E4 02A0B1C2D3E5 02A0B1C2D3E6 " ] && ok "atconfig-cli --demo search" ||
    bad "atconfig-cli --demo search: $out $(cat "$WORK/demo.err")"
rm -rf "/tmp/atconfig-demo-$(id -u "$USR")"

# The window in a network namespace of its own (made here) where that can be made: nothing it
# binds is reachable. It never searches by itself, so without one it runs as test_sigterm does.
NETNS=
unshare --net true 2>/dev/null && NETNS="unshare --net"
as_user mkdir "$WORK/home/work"
$NETNS runuser -u "$USR" -- env -i HOME="$WORK/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
    QT_PLUGIN_PATH="$WORK/inject/qt" CAPEFF_OUT="$WORK/capeff/qt" \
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
[ "$(ls /usr/lib/atconfig)" = "$(printf 'atconfig\natconfig-cli\natconfig-privhelper\ndata.db\nmodsim')" ] &&
    [ "$(ls /usr/lib/atconfig/modsim)" = "$(printf 'demo.py\nfwup_module.py\nmodsim.py\nsimmodule.py')" ] ||
    bad "the program folder changed: $(ls -R /usr/lib/atconfig)"
[ "$fail" = 0 ] && ok "the settings landed in $CFG"
capeff_zero "$WORK/capeff/qt" "the window with QT_PLUGIN_PATH"

# The command-line tool reads the user's catalogue copy, read-only.
sum=$(md5sum <"$CFG/data.db")
as_user atconfig-cli query --serial "$WORK/no-such-port" >/dev/null 2>&1; rc=$?
[ "$rc" = 4 ] && [ "$(md5sum <"$CFG/data.db")" = "$sum" ] && ok "atconfig-cli: catalogue read, port missing: 4" ||
    bad "atconfig-cli query rc=$rc"

# The helper trusts nothing it inherits: secure mode drops LD_PRELOAD, and it clears the rest.
if [ "$REFUSED" = 0 ]; then
    as_user env LD_PRELOAD="$WORK/inject/px/libcapeff.so" CAPEFF_OUT="$WORK/capeff/helper" "$HELPER" --fd 1 \
        >/dev/null 2>&1
    [ ! -e "$WORK/capeff/helper" ] && ok "the helper ignores LD_PRELOAD" || bad "the helper ran a preloaded library"
fi
out=$(runuser -u "$USR2" -- env -i PATH=/usr/bin:/bin "$HELPER" --fd 1 2>&1) && bad "a user outside $GROUP ran the helper"

# A search by the user across two namespaces made here: the tool's side and a simulated module's.
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
T="atcpkg$$t" M="atcpkg$$m"
if ip netns add "$T" 2>/dev/null && NSS+=("$T") && ip netns add "$M" && NSS+=("$M") &&
    ip netns exec "$T" true 2>/dev/null && ip link add "vpt$$" type veth peer name "vpm$$" &&
    ip link set "vpt$$" netns "$T" && ip link set "vpm$$" netns "$M" &&
    ip -n "$T" addr add 10.98.0.1/24 dev "vpt$$" && ip -n "$M" addr add 10.98.0.2/24 dev "vpm$$" &&
    ip -n "$T" link set "vpt$$" up && ip -n "$M" link set "vpm$$" up &&
    ip -n "$T" link set lo up && ip -n "$M" link set lo up; then
    ip netns exec "$M" python3 "$SIM" --udp 10.98.0.2/24 --no-stdin >"$WORK/sim.log" 2>&1 &
    simpid=$!
    for _ in $(seq 50); do grep -qs . "$WORK/sim.log" && break; sleep 0.1; done
    sleep 0.3
    out=$(ip netns exec "$T" runuser -u "$USR" -- env -i HOME="$WORK/home" PATH=/usr/bin:/bin \
        PX_MODULE_PATH="$WORK/inject/px" CAPEFF_OUT="$WORK/capeff/px" \
        atconfig-cli search --wait 1500 2>"$WORK/search.err"); rc=$?
    kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null
    MAC=$(cut -f2 <<<"$out")
    [ "$rc" = 0 ] && [[ "$out" == *10.98.0.2* ]] && [ ${#MAC} = 12 ] &&
        ok "a normal user's search finds the simulated module" ||
        bad "search as a user rc=$rc: $out $(cat "$WORK/search.err" "$WORK/sim.log")"
    capeff_zero "$WORK/capeff/px" "atconfig-cli with PX_MODULE_PATH"

    # A full upgrade by the user: ports 9, 67 and 69 come from the helper.
    { printf 'AB12'; head -c 100000 /dev/urandom; } >"$WORK/fw.bin"
    chmod 644 "$WORK/fw.bin"
    upgrade() { # user, home, log: sets RC, OUT
        OUT=$(ip netns exec "$T" runuser -u "$1" -- env -i HOME="$2" PATH=/usr/bin:/bin \
            timeout 120 atconfig-cli upgrade --no-search --mac "$MAC" --ip 10.98.0.2 --file "$WORK/fw.bin" \
            --log "$3" 2>"$3.err"); RC=$?
    }
    touch "$WORK/up.log" "$WORK/up2.log" && chmod 666 "$WORK/up.log" "$WORK/up2.log"
    ip netns exec "$M" python3 "$ATCONFIG_SOURCE_DIR/tools/modsim/fwup_module.py" --iface "vpm$$" \
        --ip 10.98.0.2/24 --mac "$MAC" --tag 41423132 --ready-file "$WORK/ready" --wait 60 \
        >"$WORK/module.json" 2>"$WORK/module.log" &
    modpid=$!
    for _ in $(seq 100); do [ -e "$WORK/ready" ] && break; sleep 0.05; done
    upgrade "$USR" "$WORK/home" "$WORK/up.log"
    [ "$RC" = 0 ] || kill "$modpid" 2>/dev/null
    wait "$modpid"
    sum=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("sha256", ""))' "$WORK/module.json" 2>/dev/null)
    if [ "$REFUSED" = 1 ]; then
        ok "upgrade as a user: not checked, the file system refused the helper's capability"
    elif [ "$RC" = 0 ] && [ "$OUT" = "$MAC"$'\t10.98.0.2\tok' ] &&
        [ "$sum" = "$(tail -c +5 "$WORK/fw.bin" | sha256sum | cut -d' ' -f1)" ]; then
        ok "a normal user in $GROUP upgrades the simulated module"
    else
        bad "upgrade as a user rc=$RC: $OUT $(cat "$WORK/up.log.err" "$WORK/module.log")"
    fi
    # Outside the group: told which group to join, and nothing is bound.
    ip netns exec "$T" sh -c 'while :; do ss -Hulnp >>"$1"; sleep 0.05; done' - "$WORK/ss.log" &
    sspid=$!
    upgrade "$USR2" "$WORK/home2" "$WORK/up2.log"
    kill "$sspid"; wait "$sspid" 2>/dev/null
    if [ "$RC" = 4 ] && grep -q "group \"$GROUP\"" "$WORK/up2.log.err" && grep -q "group \"$GROUP\"" "$WORK/up2.log" &&
        ! grep -qE ':(9|67|69)\s' "$WORK/ss.log"; then
        ok "a user outside $GROUP is told to join it, nothing binds"
    else
        bad "upgrade outside the group rc=$RC: $OUT $(cat "$WORK/up2.log.err") $(grep -E ':(9|67|69)\s' "$WORK/ss.log")"
    fi
else
    ok "search as a user: not checked, no network namespaces can be made here"
fi

echo "== purge"
dpkg --purge atconfig >/dev/null 2>&1 && INSTALLED=0 || bad "dpkg --purge"
[ ! -e /usr/lib/atconfig ] && [ ! -e /usr/bin/atconfig ] && [ ! -e "${COLL#.}" ] || bad "files left after the purge"
exit $fail
