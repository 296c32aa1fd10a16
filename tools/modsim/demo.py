"""Demo modules: a small fleet on loopback addresses for trying the tool without hardware.

Each module has its own loopback address, MAC, name and values, answers the search word sent
to it (nothing is broadcast), answers every catalogue command and the macros, keeps the values
it is set to, and takes a firmware upgrade: its boot loader hears the mode switch on its own
address, asks for its address by BOOTP from the tool's address and fetches the image by TFTP,
all over loopback and on unprivileged ports (announced on the READY line). Some modules
behave as real ones in the field do: one answers slowly, one refuses changes to its serial
line, one sits on a second subnet and is announced as unreachable.
"""

import hashlib
import ipaddress
import json
import os
import queue
import random
import re
import socket
import sqlite3
import struct
import sys
import threading
import time
import types

import fwup_module

FIRST_SUBNET = "127.77.0."
SECOND_SUBNET = "127.78.0."
TAG = b"DEMO"
FIRMWARE_VERSION = "V2.2.0"
NAMES = ["Boiler-Room", "Pump-House", "Cold-Store", "Gate-North", "Press-Line-2", "Weigh-Bridge",
         "Chiller-A", "Dock-Door-7", "Lab-Oven", "Tank-Farm", "Kiln-3", "Field-Relay"]
BAUDS = ["115200", "9600", "57600", "19200", "38400"]
SLOW_MS = 800
SLOW_MODULE = 1
REFUSING_MODULE = 2
REFUSED_COMMAND = "UARTCFG"
MODE_SWITCH_HEAD = b"\xaa" * 6


def log(msg):
    sys.stderr.write("modsim demo: %s\n" % msg)
    sys.stderr.flush()


def bind_exclusive(ips, port=0):
    """Binds one socket per address on one port no other socket holds; None when taken."""
    socks = []
    try:
        for ip in ips:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            # No SO_REUSEADDR: the bind fails when anyone, a 0.0.0.0 socket included, holds it.
            s.bind((ip, port))
            port = s.getsockname()[1]
            socks.append(s)
        # The tool binds 127.0.0.1 on the same port.
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", port))
        probe.close()
    except OSError:
        for s in socks:
            s.close()
        return None, 0
    for s in socks:
        s.setblocking(False)
    return socks, port


def free_port(ip):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def read_only_commands(path):
    """Commands whose every parameter is shown read-only by the tool."""
    if not path:
        return set()
    try:
        con = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        try:
            rows = con.execute("SELECT param_own_cmd, param_type FROM param").fetchall()
        finally:
            con.close()
    except sqlite3.Error:
        return set()
    kinds = {}
    for cmd, kind in rows:
        kinds.setdefault(str(cmd).upper(), set()).add(kind)
    return {c for c, k in kinds.items() if k == {"TcxMaskEditProperties"}}


def write_firmware(path):
    """A demo image: the tag the demo boot loaders report, a version line, some bulk."""
    if not path or os.path.isfile(path):
        return
    rng = random.Random(7)
    body = TAG + ("\nDEMO FIRMWARE %s\n" % FIRMWARE_VERSION).encode() + bytes(
        rng.randrange(256) for _ in range(160 * 1024))
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(body)
    os.replace(tmp, path)


class DemoFleet:
    def __init__(self, sim):
        self.sim = sim
        self.args = sim.args
        self.started = time.monotonic()
        self.unreachable = []
        self.state = {}
        self.bootp_waiters = {}  # xid -> queue of replies
        self.lock = threading.Lock()
        self.port9 = self.port67 = self.port68 = self.port69 = 0
        self.sock68 = None
        self.threads = []

    # ---- set-up -------------------------------------------------------------------------

    def addresses(self, n):
        ips = [FIRST_SUBNET + str(i + 1) for i in range(n)]
        if n >= 3:
            ips[-1] = SECOND_SUBNET + "1"
        return ips

    def setup(self):
        n = self.args.demo
        ips = self.addresses(n)
        for _ in range(50):
            socks, port = bind_exclusive(ips)
            if not socks:
                continue
            socks9, port9 = bind_exclusive(ips)
            if socks9:
                break
            for s in socks:
                s.close()
        else:
            raise OSError("no free port for the demo modules on %s" % ", ".join(ips))
        self.args.port = port
        self.port9 = port9
        self.port67 = free_port("0.0.0.0")
        self.port69 = free_port("127.0.0.1")
        self.sock68 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock68.bind(("0.0.0.0", 0))
        self.port68 = self.sock68.getsockname()[1]
        self.sock68.setblocking(False)
        self.sim.sel.register(self.sock68, 1, ("demo68", None))
        self.load_state()
        read_only = read_only_commands(self.args.catalogue)
        net = ipaddress.ip_network("127.0.0.0/8")
        for i, (ip, sock, sock9) in enumerate(zip(ips, socks, socks9)):
            m = self.sim.add_udp_module(ip, port, net, sock)
            self.dress(m, i, n, read_only)
            self.sim.sel.register(sock9, 1, ("demo9", (m, sock9)))
        write_firmware(self.args.demo_firmware)

    def dress(self, m, i, n, read_only):
        """Own MAC, name, version and values; the quirks of a few."""
        m.mac = "02A0B1C2%04X" % (0xD3E4 + i)
        m.name = NAMES[i % len(NAMES)] + ("" if i < len(NAMES) else "-%d" % (i // len(NAMES) + 1))
        m.version = "V2.0.3" if i % 5 == 3 else "V2.1.7"
        m.read_only |= {w for w in read_only if w in m.values}
        m.factory = {}
        self.set_values(m, i)
        m.factory = dict(m.values)
        m.uptime_base = time.monotonic() - 3600 * (i + 1) - 17 * i
        m.dynamic["UPTIME"] = lambda m=m: str(int(time.monotonic() - m.uptime_base))
        m.actions.update({
            "RESTART": lambda m=m: self.restart(m),
            "SAVE": lambda: "+OK",
            "FACTORY": lambda m=m: self.factory(m),
        })
        if "SELFTEST" in m.values:
            m.values["SELFTEST"] = "PASS"
        saved = self.state.get(m.mac)
        if saved:
            m.values.update({k: v for k, v in saved.get("values", {}).items() if k in m.values})
            m.version = saved.get("version", m.version)
            self.set_version(m, m.version)
        m.on_change = self.save_state
        if i == SLOW_MODULE:
            m.faults.slow_ms = SLOW_MS
        if i == REFUSING_MODULE and REFUSED_COMMAND in m.values:
            m.faults.refuse = {REFUSED_COMMAND}
        if n >= 3 and i == n - 1:
            self.unreachable.append(m.ip)
        # reset() of the control channel brings back these values, not the catalogue's.
        m.base_cmds = {k: (v, k in m.read_only) for k, v in m.values.items()}

    def set_values(self, m, i):
        v = m.values

        def put(word, *fields):
            if word in v and m.counts.get(word, len(fields)) == len(fields):
                v[word] = ",".join(fields)

        put("MODNAME", m.name)
        put("HOSTNAME", m.name.lower())
        put("MAC", m.mac)
        put("SN", "SB21-%06d" % (4711 + 37 * i))
        self.set_version(m, m.version)
        if i % 2:
            put("IPCFG", "DHCP", "192.168.1.%d" % (60 + i), "255.255.255.0", "192.168.1.1")
        else:
            put("IPCFG", "STATIC", "192.168.1.%d" % (60 + i), "255.255.255.0", "192.168.1.1")
        put("UARTCFG", BAUDS[i % len(BAUDS)], "8", "NONE" if i % 3 else "EVEN", "1", "NONE")
        put("RS485", "ON" if i % 4 == 1 else "OFF", str(50 * (i % 3)))
        put("LINKA", "TCPC" if i % 3 else "TCPS", "192.168.1.%d" % (200 + i % 4), str(8234 + i),
            str(8234 + i))
        put("LINKASTA", "CONNECTED" if i % 4 else "IDLE")
        put("PACKTIME", str(10 + 5 * (i % 4)))
        put("WEBLANG", "CN" if i % 4 == 2 else "EN")
        put("LOGLEVEL", ["ERROR", "INFO", "OFF", "DEBUG"][i % 4])

    def set_version(self, m, version):
        m.version = version
        if "VER" in m.values and m.counts.get("VER") == 2:
            hw = m.values["VER"].split(",")[-1] if "," in m.values["VER"] else "B"
            m.values["VER"] = "%s,%s" % (version.lstrip("V"), hw)

    # ---- macros -------------------------------------------------------------------------

    def restart(self, m):
        m.uptime_base = time.monotonic()
        return "+OK"

    def factory(self, m):
        m.values.update(m.factory)
        self.save_state(m)
        return "+OK"

    # ---- values kept between runs (--demo-state) ------------------------------------------

    def load_state(self):
        path = self.args.demo_state
        if not path or not os.path.isfile(path):
            return
        try:
            with open(path, encoding="utf-8") as f:
                self.state = json.load(f)
        except (OSError, ValueError) as exc:
            log("state file %s not read (%s): starting afresh" % (path, exc))
            self.state = {}

    def save_state(self, _m=None):
        path = self.args.demo_state
        if not path:
            return
        with self.lock:
            for m in self.sim.modules:
                self.state[m.mac] = {"values": m.values, "version": m.version}
            tmp = "%s.%d.tmp" % (path, os.getpid())
            try:
                with open(tmp, "w", encoding="utf-8") as f:
                    json.dump(self.state, f, sort_keys=True)
                os.replace(tmp, path)
            except OSError as exc:
                log("state file %s not written: %s" % (path, exc))

    # ---- the boot loader ----------------------------------------------------------------

    def ready_fields(self):
        return ("demo=%s unreachable=%s fwup=%d,%d,%d,%d firmware=%s"
                % (",".join(m.ip for m in self.sim.modules), ",".join(self.unreachable) or "-",
                   self.port9, self.port67, self.port68, self.port69, self.args.demo_firmware or "-"))

    def on_mode_switch(self, obj):
        m, sock = obj
        while True:
            try:
                data, peer = sock.recvfrom(2048)
            except (BlockingIOError, OSError):
                return
            if data != MODE_SWITCH_HEAD + bytes.fromhex(m.mac) * 4:
                continue
            if getattr(m, "upgrading", False):
                continue
            m.upgrading = True
            t = threading.Thread(target=self.upgrade, args=(m, peer[0]), daemon=True)
            self.threads = [x for x in self.threads if x.is_alive()] + [t]
            t.start()

    def finish(self):
        """Lets upgrades under way end, so that a new version is not lost."""
        for t in self.threads:
            t.join(10)

    def on_bootp_reply(self):
        while True:
            try:
                data, _peer = self.sock68.recvfrom(2048)
            except (BlockingIOError, OSError):
                return
            if len(data) < 300 or data[0] != 2:
                continue
            xid = struct.unpack_from("!I", data, 4)[0]
            with self.lock:
                q = self.bootp_waiters.get(xid)
            if q:
                q.put(data)

    def upgrade(self, m, server):
        try:
            self.run_boot_loader(m, server)
        except OSError as exc:
            log("%s: upgrade failed: %s" % (m.mac, exc))
        finally:
            m.upgrading = False

    def run_boot_loader(self, m, server):
        mac = bytes.fromhex(m.mac)
        xid = random.getrandbits(32)
        q = queue.Queue()
        with self.lock:
            self.bootp_waiters[xid] = q
        reply = None
        try:
            request = fwup_module.bootp_request(xid, mac, TAG)
            for _ in range(3):
                # A boot loader broadcasts; on loopback the sender of the mode switch is asked.
                self.sock68.sendto(request, (server, self.port67))
                try:
                    data = q.get(timeout=2.0)
                except queue.Empty:
                    continue
                if data[28:34] == mac:
                    reply = data
                    break
        finally:
            with self.lock:
                self.bootp_waiters.pop(xid, None)
        if reply is None:
            log("%s: no BOOTP reply from %s:%d" % (m.mac, server, self.port67))
            return
        siaddr = socket.inet_ntoa(reply[20:24])
        opts = types.SimpleNamespace(blksize=1428, tsize=True, remote_name="firmware.bin",
                                     tftp_port=self.port69, tftp_timeout=60.0, client_timeout=0.2,
                                     block_delay=0.0)
        image, err, _tsize = fwup_module.tftp_fetch(opts, m.ip, siaddr, fwup_module.Lossy(0, 1))
        if image is None:
            log("%s: %s" % (m.mac, err))
            return
        found = re.search(rb"V(\d+\.\d+\.\d+)", image[:256])
        version = "V" + found.group(1).decode() if found else bump(m.version)
        self.set_version(m, version)
        m.uptime_base = time.monotonic()
        self.save_state(m)
        self.sim.emit("EVENT upgraded %s %s bytes=%d sha256=%s"
                      % (m.mac, version, len(image), hashlib.sha256(image).hexdigest()))


def bump(version):
    parts = version.lstrip("V").split(".")
    try:
        parts[-1] = str(int(parts[-1]) + 1)
    except ValueError:
        return version
    return "V" + ".".join(parts)
