#!/usr/bin/env bash
# The privileged helper as built: no Qt header in its sources, only the C/C++ run-time among its
# libraries, the environment cleared and nothing that reads it or loads code at run time.
set -u
BIN="$ATCONFIG_BUILD_DIR/atconfig-privhelper"
[ -x "$BIN" ] || { echo "FAIL: $BIN is not built"; exit 1; }
fail=0
hits=$(grep -nE '#include *[<"]Q' "$ATCONFIG_SOURCE_DIR"/src/privhelper/*)
[ -z "$hits" ] || { echo "FAIL: Qt headers in src/privhelper: $hits"; fail=1; }
# The sanitizer build adds its own run-time libraries.
needed=$(readelf -d "$BIN" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
    case "$lib" in
    libc.so.* | libstdc++.so.* | libm.so.* | libgcc_s.so.* | ld-linux*.so.* | libasan.so.* | libubsan.so.*) ;;
    *) echo "FAIL: the helper links $lib"; fail=1 ;;
    esac
done
undef=$(nm -D --undefined-only "$BIN" | awk '{ print $NF }' | sed 's/@.*//')
grep -qx clearenv <<<"$undef" || { echo "FAIL: the helper does not clear its environment"; fail=1; }
for sym in getenv secure_getenv dlopen dlmopen dlsym setlocale execve execv execvp system popen; do
    if grep -qx "$sym" <<<"$undef"; then
        # The sanitizer run-times read their options themselves; the helper's own code must not.
        [[ "$needed" == *san.so* ]] || { echo "FAIL: the helper calls $sym"; fail=1; }
    fi
done
out=$(env -i "$BIN" 2>&1); rc=$?
[ "$rc" = 2 ] && [[ "$out" == *usage* ]] || { echo "FAIL: without --fd: rc=$rc $out"; fail=1; }
out=$("$BIN" --fd 0 </dev/null 2>&1); rc=$?
[ "$rc" = 2 ] || { echo "FAIL: --fd 0 (not a socket pair): rc=$rc $out"; fail=1; }
[ $fail = 0 ] && echo "ok: the helper links $(echo $needed) and reads no environment"
exit $fail
