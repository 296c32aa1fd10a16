#!/usr/bin/env bash
# build_db.py: a good catalogue builds; a broken or inconsistent one fails with a message and
# leaves neither a half-written database nor its temporary file, and an earlier build stays.
set -euo pipefail
SRC="${ATCONFIG_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DB="$SRC/scripts/build_db.py"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

count() { python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone()[0])' "$@"; }

# 1. The sample catalogue.
python3 "$BUILD_DB" "$SRC/data/catalogue.sql" "$TMP/data.db" || fail "sample catalogue does not build"
[ "$(count "$TMP/data.db" 'SELECT count(*) FROM cmd')" -ge 20 ] || fail "sample has too few commands"
[ ! -e "$TMP/data.db.tmp" ] || fail "temporary file left after success"
before="$(md5sum < "$TMP/data.db")"

# 2. A statement that fails half way.
printf 'CREATE TABLE x (a);\nINSERT INTO nowhere VALUES (1);\n' > "$TMP/broken.sql"
if python3 "$BUILD_DB" "$TMP/broken.sql" "$TMP/data.db" 2> "$TMP/err"; then fail "broken SQL accepted"; fi
grep -q "nowhere" "$TMP/err" || fail "message does not name the problem: $(cat "$TMP/err")"
[ ! -e "$TMP/data.db.tmp" ] || fail "temporary file left after failure"
[ "$(md5sum < "$TMP/data.db")" = "$before" ] || fail "earlier database changed by a failed build"

# 3. Well-formed SQL describing a catalogue the grid could not show.
sed -e "s/('KEEPA', *'link_a_keep'/('KEEPA', 'no_such_catg'/" \
    -e "s/'TcxTextEditProperties', '', '60'/'TcxSpinProperties', '', '60'/" \
    "$SRC/data/catalogue.sql" > "$TMP/inconsistent.sql"
if python3 "$BUILD_DB" "$TMP/inconsistent.sql" "$TMP/new.db" 2> "$TMP/err"; then fail "inconsistent catalogue accepted"; fi
grep -q "no_such_catg" "$TMP/err" || fail "missing category not reported: $(cat "$TMP/err")"
grep -q "TcxSpinProperties" "$TMP/err" || fail "unknown editor kind not reported: $(cat "$TMP/err")"
[ ! -e "$TMP/new.db" ] && [ ! -e "$TMP/new.db.tmp" ] || fail "files left after an inconsistent catalogue"

# 4. An unreadable input.
if python3 "$BUILD_DB" "$TMP/absent.sql" "$TMP/new.db" 2> /dev/null; then fail "missing input accepted"; fi
[ ! -e "$TMP/new.db" ] || fail "output written without input"
echo "build_db: all checks passed"
