#!/usr/bin/env bash
# scripts/start.sh, which run.sh calls after the set-up: without a display it names the way
# to start on a virtual one and exits non-zero before Qt can abort; with a platform it starts
# the tool in build/run/, so SoftCfg.ini lands there and not in the caller's folder.
set -u
START="$ATCONFIG_SOURCE_DIR/scripts/start.sh"
tmp=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# A build folder of its own: the tool writes Cfg.ini and data.db beside itself.
mkdir -p "$tmp/build" "$tmp/caller"
cp "$ATCONFIG_BUILD_DIR/atconfig" "$tmp/build/"

echo "== no display: the hint and exit 1, the tool not started"
(cd "$tmp/caller" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ATCONFIG_BUILD="$tmp/build" \
    timeout 60 bash "$START") >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" = 1 ] || bad "exit status $rc: $(cat "$tmp/err")"
grep -q "needs a graphical session" "$tmp/err" && grep -qF "xvfb-run -a bash $ATCONFIG_SOURCE_DIR/scripts/run.sh" "$tmp/err" ||
    bad "no hint: $(cat "$tmp/out" "$tmp/err")"
grep -qi "platform plugin" "$tmp/err" && bad "Qt's message: the tool was started"
[ ! -e "$tmp/build/data.db" ] && [ ! -e "$tmp/build/run" ] || bad "the tool was started without a display"
(cd "$ATCONFIG_SOURCE_DIR" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ATCONFIG_BUILD="$tmp/build" \
    timeout 60 bash scripts/start.sh) 2>&1 | grep -qF "    xvfb-run -a bash scripts/run.sh" ||
    bad "from the project folder the hint is not the README's command"
[ $fail = 0 ] && echo "ok: hint"

echo "== a platform given: the tool starts in build/run"
(cd "$tmp/caller" && QT_QPA_PLATFORM=offscreen ATCONFIG_BUILD="$tmp/build" exec bash "$START") >"$tmp/run.log" 2>&1 &
pid=$!
# The catalogue beside the program appears once the window is up.
for _ in $(seq 100); do [ -s "$tmp/build/data.db" ] && break; sleep 0.1; done
sleep 1
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    bad "still running after SIGTERM"
else
    wait "$pid"; rc=$?; pid=
    [ "$rc" = 0 ] || bad "exit status $rc: $(cat "$tmp/run.log")"
fi
[ -s "$tmp/build/run/SoftCfg.ini" ] || bad "no SoftCfg.ini in build/run: $(ls -A "$tmp/build" "$tmp/build/run" 2>&1)"
[ -z "$(ls -A "$tmp/caller")" ] || bad "files in the caller's folder: $(ls -A "$tmp/caller")"
[ $fail = 0 ] && echo "ok: started in build/run"
exit $fail
