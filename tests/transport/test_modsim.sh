#!/usr/bin/env bash
# The module simulator itself, on loopback and a pseudo-terminal: framing, echo, values,
# errors, split replies, the serial configuration switch and catalogue start values.
set -u
SIM="$ATCONFIG_SOURCE_DIR/tools/modsim/modsim.py"
DB="$ATCONFIG_BUILD_DIR/data.db"
exec python3 - "$SIM" "$DB" <<'PY'
import os, socket, sqlite3, subprocess, sys, time, tty

sim, db = sys.argv[1], sys.argv[2]
fails = []

def check(name, got, want):
    if got != want:
        fails.append("%s: got %r, want %r" % (name, got, want))

def start(*args):
    p = subprocess.Popen([sys.executable, sim, "--timeout", "60", "--exit-on-eof"] + list(args),
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = p.stdout.readline().split()
    return p, dict(f.split("=", 1) for f in ready[1:])

def cmd(p, line):
    p.stdin.write(line + "\n"); p.stdin.flush()
    return p.stdout.readline().strip()

def rx_all(s, wait=0.3):
    s.settimeout(wait); out = []
    try:
        while True:
            out.append(s.recvfrom(9000))
    except socket.timeout:
        return out

p, ready = start("--loopback-ports", "2", "--pty")
mods = cmd(p, "list").split()[1:]
ip, port = mods[0].split("/")[0].split(":")
mac = mods[0].split("/")[1]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0))
to = (ip, int(port))

s.sendto(b"MODULESEEK", to)
check("search reply", [d for d, _ in rx_all(s)], [("%s,%s,SIM-MOD,V2.1.7" % (ip, mac)).encode()])
s.sendto(b"AT+HBTIME\r", to)
check("query without echo", [d for d, _ in rx_all(s)], [b"\r\n+OK=30\r\n"])
s.sendto(b"AT+E=ON\r", to); rx_all(s)
s.sendto(b"AT+HBTIME=45\rAT+HBTIME\rAT+NOSUCH\rAT+LANCFG=1\rAT+FWVER=x\r", to)
check("echo, set, query, errors", [d for d, _ in rx_all(s)],
      [b"AT+HBTIME=45\r\r\n+OK\r\nAT+HBTIME\r\r\n+OK=45\r\nAT+NOSUCH\r\r\n+ERR=-2\r\n"
       b"AT+LANCFG=1\r\r\n+ERR=-3\r\nAT+FWVER=x\r\r\n+ERR=-4\r\n"])
cmd(p, "fault #0 split=lines")
s.sendto(b"AT+HBTIME\r", to)
check("split at line ends", [d for d, _ in rx_all(s)], [b"AT+HBTIME\r", b"\r\n", b"+OK=45\r\n"])
cmd(p, "fault #0 split=none other_port=47999 delay=50")
s.sendto(b"AT+HBTIME\r", to)
got = rx_all(s)
check("late reply from another port", [(d, a[1]) for d, a in got], [(b"AT+HBTIME\r\r\n+OK=45\r\n", 47999)])
cmd(p, "fault #0 drop=1 other_port=0 delay=0")
s.sendto(b"AT+HBTIME\r", to); s.sendto(b"AT+HBTIME\r", to)
check("one reply dropped", len(rx_all(s)), 1)
check("garbage", cmd(p, "garbage #1 127.0.0.1 %d 3" % s.getsockname()[1]), "OK 3")
check("garbage arrives", len(rx_all(s)), 3)

fd = os.open(ready["pty"], os.O_RDWR | os.O_NOCTTY); tty.setraw(fd)
def serial(data, wait=0.3):
    os.write(fd, data); time.sleep(wait)
    try:
        return os.read(fd, 4096)
    except BlockingIOError:
        return b""
os.set_blocking(fd, False)
check("serial +++", serial(b"+++"), b"a")
check("serial a", serial(b"a"), b"+ok")
check("serial query", serial(b"AT+E=ON\rAT+COMCFG\r"), b"\r\n+OK\r\nAT+COMCFG\r\r\n+OK=115200,8,1,NONE\r\n")
check("serial leaves config state", serial(b"AT+ENTM\r"), b"AT+ENTM\r\r\n+OK\r\n")
check("transparent: no answer", serial(b"AT+COMCFG\r"), b"")
p.stdin.close(); p.wait(5)

if os.path.exists(db):
    con = sqlite3.connect(db)
    word, = con.execute("SELECT cmd_name FROM cmd WHERE cmd_name IN "
                        "(SELECT param_own_cmd FROM param) ORDER BY cmd_order LIMIT 1").fetchone()
    con.close()
    p, ready = start("--loopback-ports", "1", "--catalogue", db)
    ip, port = cmd(p, "list").split()[1].split("/")[0].split(":")
    s.sendto(("AT+%s\r" % word).encode(), (ip, int(port)))
    reply = b"".join(d for d, _ in rx_all(s))
    if not reply.startswith(b"\r\n+OK="):
        fails.append("catalogue command %s not answered: %r" % (word, reply))
    p.stdin.close(); p.wait(5)
else:
    print("no %s: catalogue start values not checked" % db)

for f in fails:
    print("FAIL", f)
print("%d failures" % len(fails))
sys.exit(1 if fails else 0)
PY
