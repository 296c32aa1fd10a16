#!/usr/bin/env bash
# The user guide: every image and page it names exists (scripts/guide_shots.sh makes the
# images), every image in docs/guide/ is shown somewhere, and the README links the guide.
set -u
exec python3 - "$ATCONFIG_SOURCE_DIR" <<'PY'
import os, re, sys

root = sys.argv[1]
docs = os.path.join(root, "docs")
pages = [os.path.join(docs, "guide.md")] + sorted(
    os.path.join(docs, "guide", f) for f in os.listdir(os.path.join(docs, "guide")) if f.endswith(".md"))
fails, shown = [], set()
for page in pages:
    text = open(page, encoding="utf-8").read()
    for kind, target in re.findall(r"(!?)\[[^\]]*\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target) or target.startswith("#"):
            continue
        path = os.path.normpath(os.path.join(os.path.dirname(page), target.split("#")[0]))
        if not os.path.isfile(path):
            fails.append("%s names %s, which does not exist" % (os.path.relpath(page, root), target))
        elif kind:
            shown.add(path)
            if not path.endswith(".png") or open(path, "rb").read(8) != b"\x89PNG\r\n\x1a\n":
                fails.append("%s: %s is no PNG image" % (os.path.relpath(page, root), target))
for f in sorted(os.listdir(os.path.join(docs, "guide"))):
    path = os.path.join(docs, "guide", f)
    if f.endswith(".png") and path not in shown:
        fails.append("docs/guide/%s is shown by no page" % f)
if "(docs/guide.md)" not in open(os.path.join(root, "README.md"), encoding="utf-8").read():
    fails.append("README.md does not link docs/guide.md")
for f in fails:
    print("FAIL:", f)
print("%d pages, %d images" % (len(pages), len(shown)))
sys.exit(1 if fails else 0)
PY
