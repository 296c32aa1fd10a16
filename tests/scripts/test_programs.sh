#!/usr/bin/env bash
# Every program that the scripts, tests, tools, the build and CPack call is installed by the set-up:
# it comes from a package of scripts/packages.txt (or one of their direct dependencies) or
# from the minimal Debian system (Essential or Priority required). A program that is not
# installed here fails too: on a fresh machine that call would fail. Shell files are parsed
# with shfmt; C++, Python and CMake files are searched for the programs they start.
set -u
SRC="${ATCONFIG_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
command -v shfmt >/dev/null || { echo "FAIL: shfmt is missing (scripts/packages.txt lists it)"; exit 1; }
exec python3 - "$SRC" <<'PY'
import glob, json, os, re, subprocess, sys

src = sys.argv[1]
fails = []
calls = []  # (program, where)

pkgs = []
for line in open(os.path.join(src, "scripts/packages.txt")):
    pkgs += line.split("#", 1)[0].split()

def dpkg_field(pkg, fmt):
    r = subprocess.run(["dpkg-query", "-W", "-f=" + fmt, pkg], capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None

allowed = set(pkgs)
for p in pkgs:
    if dpkg_field(p, "${Status}") != "install ok installed":
        fails.append("%s of scripts/packages.txt is not installed (run scripts/setup.sh)" % p)
        continue
    for alt in dpkg_field(p, "${Depends}, ${Pre-Depends}").split(","):
        for d in alt.split("|"):
            if d.strip():
                allowed.add(re.split(r"[\s:(]", d.strip())[0])

def files(*patterns):
    out = []
    for pat in patterns:
        out += [f for f in glob.glob(os.path.join(src, pat), recursive=True)
                if not re.match(r"/build[^/]*/", f[len(src):])]  # build folders in the tree
    return sorted(set(out))

# --- shell: every simple command, through the wrappers that run another program
def lit(word, loose=False):
    s = ""
    for p in word.get("Parts", []):
        t = p["Type"]
        if t in ("Lit", "SglQuoted"):
            s += p["Value"]
        elif t == "DblQuoted" and all(q["Type"] == "Lit" for q in p.get("Parts", [])):
            s += "".join(q["Value"] for q in p.get("Parts", []))
        elif loose:
            s += "X"
        else:
            return None
    return s

# Indexes of the words that name a program: the command and what its wrappers run.
def programs(args):
    out, i = [], 0
    def skip_opts(j, with_value=()):
        while j < len(args) and args[j].startswith("-"):
            j += 2 if args[j] in with_value else 1
        return j
    while i < len(args):
        a, rest = args[i], args[i + 1:]
        out.append(i)
        if a == "timeout":
            i = skip_opts(i + 1, ("-s", "-k", "--signal", "--kill-after")) + 1
        elif a == "env":
            i = skip_opts(i + 1, ("-u", "-C", "--unset", "--chdir"))
            while i < len(args) and re.match(r"\w+=", args[i]):
                i += 1
        elif a in ("exec", "nice", "nohup", "setpriv", "xargs", "xvfb-run"):
            i = skip_opts(i + 1, ("-n", "-s", "--server-args", "-e", "-f", "-p", "-I", "-d"))
        elif a in ("netns_exec", "logged"):  # tests/e2e/netns_lib.sh, scripts/setup.sh
            i += 2
        elif a == "ip" and rest[:2] == ["netns", "exec"]:
            i += 4
        elif a == "command" and rest[:1] == ["-v"]:
            i += 2
        else:
            break
    return [j for j in out if j < len(args)]

funcs = set()
def walk(node, where, sh_calls):
    if isinstance(node, list):
        for n in node:
            walk(n, where, sh_calls)
    elif isinstance(node, dict):
        t = node.get("Type")
        if t == "FuncDecl":
            funcs.add(node["Name"]["Value"])
        elif t == "CallExpr" and node.get("Args"):
            words = node["Args"]
            loose = [lit(a, loose=True) for a in words]
            line = words[0]["Pos"]["Line"]
            for j in programs(loose):
                name = lit(words[j])  # a program named by a variable is not checked
                if name is not None:
                    sh_calls.append((name, "%s:%d" % (where, line)))
                # bash -c '...': the string is shell too.
                if loose[j] in ("bash", "sh") and loose[j + 1:j + 2] == ["-c"] and j + 2 < len(words):
                    parse_shell(loose[j + 2], "%s:%d(-c)" % (where, line), sh_calls)
        for k, v in node.items():
            if isinstance(v, (dict, list)):
                walk(v, where, sh_calls)

def parse_shell(text, where, sh_calls):
    r = subprocess.run(["shfmt", "--to-json"], input=text, capture_output=True, text=True)
    if r.returncode != 0:
        fails.append("%s: shfmt cannot parse it: %s" % (where, r.stderr.strip()))
        return
    walk(json.loads(r.stdout), where, sh_calls)

sh_files = files("scripts/*.sh", "tests/**/*.sh", "tools/**/*.sh", "bench/**/*.sh", ".ci/run")
sh_calls = []
for f in sh_files:
    parse_shell(open(f).read(), os.path.relpath(f, src), sh_calls)
builtins = set(subprocess.run(["bash", "-c", "compgen -b; compgen -k"], capture_output=True,
                              text=True).stdout.split())
calls += [(p, w) for p, w in sh_calls if p not in funcs and p not in builtins]

# --- C++, Python and CMake: the programs they start by name
patterns = {
    ("src/**/*.cpp", "src/**/*.h", "tests/**/*.cpp", "tests/**/*.h", "tools/**/*.cpp", "bench/**/*.cpp"): [
        r'(?:\.start|\bRun|findExecutable|setProgram)\(\s*QStringLiteral\("([\w.+-]+)"\)',
        r'QStringLiteral\("exec"\),\s*\w+,\s*QStringLiteral\("([\w.+-]+)"\)',
        r'std::system\("(?:command -v )?([\w.+-]+)'],
    ("scripts/*.py", "tests/**/*.py", "tools/**/*.py", "bench/**/*.py"): [
        r'subprocess\.\w+\(\s*\[\s*["\']([\w.+-]+)["\']'],
    ("CMakeLists.txt", "cmake/*.cmake"): [r'\bCOMMAND\s+([\w.+-]+)'],
}
for globs, res in patterns.items():
    for f in files(*globs):
        text = open(f, errors="replace").read()
        for rx in res:
            for m in re.finditer(rx, text):
                calls.append((m.group(1), "%s:%d" % (os.path.relpath(f, src), text.count("\n", 0, m.start()) + 1)))

# --- what CMake and CPack run for us: the programs the project's CMake files look up, the
# tools the configured build uses, and those the DEB generator looks up (file, for one, which
# a development image has and a minimal system does not).
cmake_texts = [open(f, errors="replace").read() for f in files("CMakeLists.txt", "cmake/*.cmake")]
find_rx = r'find_program\(\s*\w+\s+(?:NAMES\s+)?([\w.+-]+)'
for f, text in zip(files("CMakeLists.txt", "cmake/*.cmake"), cmake_texts):
    for m in re.finditer(find_rx, text):
        calls.append((m.group(1), "%s:%d" % (os.path.relpath(f, src), text.count("\n", 0, m.start()) + 1)))
if any(re.search(r"CPACK_GENERATOR\s+DEB", t) for t in cmake_texts):
    for f in glob.glob("/usr/share/cmake*/Modules/Internal/CPack/CPackDeb.cmake"):
        for m in re.finditer(find_rx, open(f, errors="replace").read()):
            calls.append((m.group(1), "CPack's DEB generator (%s)" % f))
cache = os.path.join(os.environ.get("ATCONFIG_BUILD", os.path.join(src, "build")), "CMakeCache.txt")
if os.path.exists(cache):
    for m in re.finditer(r"^CMAKE_(?:CXX_COMPILER|C_COMPILER|MAKE_PROGRAM|STRIP|AR|RANLIB|LINKER):\w+=(/\S+)$",
                         open(cache).read(), re.M):
        calls.append((os.path.basename(m.group(1)), "the configured build (%s)" % cache))

# --- where each program comes from
SYSTEM_DIRS = ("/usr/bin", "/usr/sbin", "/bin", "/sbin")
def owner(prog):
    paths = [os.path.join(d, prog) for d in SYSTEM_DIRS if os.access(os.path.join(d, prog), os.X_OK)]
    if not paths:
        return None, None
    # Alternatives (awk, import) and merged /usr: try the names, then where the links lead.
    cands = paths + [os.path.realpath(p) for p in paths]
    cands += [c[4:] if c.startswith("/usr/") else "/usr" + c for c in list(cands)]
    for c in cands:
        r = subprocess.run(["dpkg-query", "-S", c], capture_output=True, text=True)
        for l in r.stdout.splitlines():
            if ": /" in l and not l.startswith("diversion"):
                return paths[0], l.split(":")[0].split(",")[0].strip()
    return paths[0], ""

seen = {}
for prog, where in calls:
    seen.setdefault(prog, []).append(where)
for prog in sorted(seen):
    path, pkg = owner(prog)
    where = ", ".join(seen[prog][:3]) + (" ..." if len(seen[prog]) > 3 else "")
    if path is None:
        fails.append("%s is not installed, called in %s" % (prog, where))
    elif not pkg:
        fails.append("%s (%s) belongs to no Debian package, called in %s" % (prog, path, where))
    elif pkg not in allowed:
        fields = dpkg_field(pkg, "${Essential} ${Priority}") or ""
        if not (fields.startswith("yes ") or fields.endswith(" required")):
            fails.append("%s comes from %s (%s), which scripts/packages.txt does not name; called in %s"
                         % (prog, pkg, fields.strip(), where))

# Guard against a parser that finds nothing and so passes.
for must in ("python3", "ip", "socat", "timeout", "cmake", "curl"):
    if must not in seen:
        fails.append("the search found no call of %s: the parsing is broken" % must)
if os.environ.get("VERBOSE"):
    print("programs:", " ".join(sorted(seen)))
for f in fails:
    print("FAIL:", f)
print("%d programs called from %d shell files and the C++, Python and CMake sources; %d problems"
      % (len(seen), len(sh_files), len(fails)))
sys.exit(1 if fails else 0)
PY
