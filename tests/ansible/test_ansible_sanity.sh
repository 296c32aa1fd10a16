#!/usr/bin/env bash
# ansible-test sanity on the collection, every test that runs without containers, with
# Debian's ansible-core and Debian's linters (sanity_local.py: no packages from PyPI). The
# collection is copied into a folder named as ansible-test wants it.
set -u
SRC="$ATCONFIG_SOURCE_DIR/ansible/ansible_collections/atconfig/modules"
# Debian's interpreter and tools, whatever else comes first on PATH.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
command -v ansible-test >/dev/null || { echo "FAIL: ansible-test missing (package ansible-core)"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/ansible_collections/atconfig" "$WORK/home"
cp -r "$SRC" "$WORK/ansible_collections/atconfig/modules"
find "$WORK" \( -name __pycache__ -o -name output \) -prune -exec rm -rf {} +
cd "$WORK/ansible_collections/atconfig/modules" || exit 1
# Its caches go to the scratch folder, not the user's home.
HOME="$WORK/home" ATCONFIG_SANITY_VENVS="$WORK/venvs" \
    /usr/bin/python3 "$ATCONFIG_SOURCE_DIR/tests/ansible/sanity_local.py" sanity --python 3.11 --color no \
    >"$WORK/sanity.log" 2>&1
rc=$?
grep -v '^WARNING: .*locale' "$WORK/sanity.log"
if [ "$rc" != 0 ] || grep -q '^ERROR' "$WORK/sanity.log"; then
    echo "FAIL: ansible-test sanity (status $rc)"
    exit 1
fi
ran=$(grep -c '^Running sanity test' "$WORK/sanity.log")
echo "ok: ansible-test sanity, $ran tests"
