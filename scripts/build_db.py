#!/usr/bin/env python3
"""Builds the catalogue database from its SQL text.

    python3 scripts/build_db.py <catalogue.sql> <out data.db>

The database is written to <out>.tmp and renamed only when it is complete and consistent, so
a failed build leaves neither a half-written file nor the temporary one.
"""
import os
import sqlite3
import sys

EDITOR_KINDS = {
    "TcxComboBoxProperties",
    "TcxRadioGroupProperties",
    "TcxTextEditProperties",
    "TcxMaskEditProperties",
}
TOP = "Dev"
MAX_DEPTH = 5  # commands deeper than this below "Dev" are never queried


def check(db):
    """Returns the list of problems that would show up only later, in the tool's grid."""
    problems = []
    parents = dict(db.execute("SELECT catg_name, catg_own_category FROM category"))
    for name, parent in parents.items():
        depth, seen, p = 1, {name}, parent
        while p != TOP:
            if p not in parents:
                problems.append(f"category {name!r}: parent {p!r} does not exist")
                break
            if p in seen:
                problems.append(f"category {name!r}: its parents form a loop")
                break
            seen.add(p)
            depth += 1
            p = parents[p]
        else:
            if depth > MAX_DEPTH:
                problems.append(f"category {name!r}: {depth} levels below {TOP!r}, "
                                f"its commands would never be queried")
    cmds = set()
    for name, catg in db.execute("SELECT cmd_name, cmd_own_category FROM cmd"):
        cmds.add(name)
        if catg not in parents:
            problems.append(f"command {name!r}: category {catg!r} does not exist")
    for cmd, name, kind in db.execute(
            "SELECT param_own_cmd, param_name, param_type FROM param"):
        if cmd not in cmds:
            problems.append(f"parameter {name!r}: command {cmd!r} does not exist")
        if kind not in EDITOR_KINDS:
            problems.append(f"parameter {cmd}.{name}: unknown editor kind {kind!r}")
    for cmd, order in db.execute(
            "SELECT param_own_cmd, param_order FROM param "
            "GROUP BY param_own_cmd, param_order HAVING count(*) > 1"):
        problems.append(f"command {cmd!r}: two parameters at position {order}")
    return problems


def build(sql_path, out_path):
    with open(sql_path, encoding="utf-8") as f:
        sql = f.read()
    # The program's own table text ends its lines with CR LF; doing the same here gives the
    # built file the very schema text a fresh start would create.
    sql = sql.replace("\r\n", "\n").replace("\n", "\r\n")
    tmp = out_path + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    try:
        db = sqlite3.connect(tmp)
        try:
            db.executescript(sql)
            problems = check(db)
            if problems:
                raise ValueError("\n  ".join(["inconsistent catalogue:"] + problems))
            db.commit()
        finally:
            db.close()
        os.replace(tmp, out_path)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} <catalogue.sql> <out.db>", file=sys.stderr)
        return 2
    try:
        build(argv[1], argv[2])
    except (OSError, sqlite3.Error, ValueError, UnicodeDecodeError) as e:
        print(f"build_db: {argv[1]}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
