#!/usr/bin/env python3
"""Module simulator: plays AT-command modules over UDP and one module on a serial line.

Written on its own, without the tool's parsing code, so that a mistake shared by both
cannot hide. Standard library only.

UDP modules each own an address (``--udp 10.1.0.10-10.1.0.209/16``) or a loopback port
(``--loopback-ports N``). One extra socket on 0.0.0.0 receives the broadcast search; a module
answers a broadcast when the sender lies in the module's subnet. Unicast datagrams reach the
module's own socket. ``--pty`` opens a pseudo-terminal and plays one module on it
(``--serial PATH`` uses an existing terminal instead).

When everything is bound the simulator prints one line on stdout::

    READY udp=<count> port=<port> pty=<path or -> control=<path or ->

Control commands, one per line, come from stdin and, with ``--control PATH``, from a UNIX
stream socket (which works across network namespaces). Each command gets one answer line
starting with "OK" or "ERR". See ``help``.
"""

import argparse
import heapq
import json
import ipaddress
import os
import random
import resource
import selectors
import socket
import subprocess
import sys
import termios
import time
import tty

import demo  # next to this script
import simmodule
from simmodule import CR, Module


class UdpModule(Module):
    def __init__(self, index, ip, port, net, mac, cmds, counts, name, version, sock, distinct=False):
        super().__init__(index, ip, mac, cmds, counts, name, version, distinct)
        self.port = port
        self.net = net
        self.sock = sock
        self.alt_socks = {}


class Simulator:
    def __init__(self, args):
        self.args = args
        self.sel = selectors.DefaultSelector()
        self.timers = []
        self.timer_seq = 0
        self.modules = []
        self.by_addr = {}
        self.serial = None
        self.serial_fd = None
        self.serial_master = None
        self.serial_buf = b""
        self.serial_conf = True
        self.serial_plus = False
        self.search_sock = None
        self.control_sock = None
        self.control_path = None
        self.stats = {"searches": 0, "last_search_replies": 0, "last_search_ms": 0.0,
                      "udp_rx": 0, "udp_tx": 0, "serial_rx": 0, "serial_tx": 0,
                      "send_errors": 0, "search_from": [], "last_announce_ms": 0.0}
        self.running = True
        self.rng = random.Random(args.seed)
        self.demo = None
        loaded = simmodule.load_catalogue(args.catalogue) if args.catalogue else None
        if loaded:
            self.cmds, self.counts = loaded
        else:
            self.cmds, self.counts = dict(simmodule.BUILTIN_CMDS), dict(simmodule.BUILTIN_COUNTS)
        self.addr_cmd = parse_addr_cmd(args.addr_cmd) if args.addr_cmd else None
        if not self.addr_cmd and args.catalogue:
            self.addr_cmd = simmodule.load_address_option(args.catalogue)
        if not self.addr_cmd:
            self.addr_cmd = ("LANCFG", 2, 3, 4)
        self.rx_log = open(args.rx_log, "a", buffering=1) if args.rx_log else None

    # ---- set-up -------------------------------------------------------------------------

    def make_udp_socket(self, ip, port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        # Needed beside the 0.0.0.0 search socket; with port 0 it would let the system hand
        # the same port to two modules.
        if port:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind((ip, port))
        s.setblocking(False)
        return s

    def add_udp_module(self, ip, port, net, sock=None):
        if sock is None:
            sock = self.make_udp_socket(ip, port)
        port = sock.getsockname()[1]
        index = len(self.modules)
        packed = socket.inet_aton(ip)
        mac = "02%02X%s" % (index % 256 if self.args.loopback_ports else 0xAA,
                             packed.hex().upper() if not self.args.loopback_ports
                             else "%04X%04X" % (index // 256, port))
        mac = mac[:12]
        if self.args.mac:
            if index < len(self.args.mac):
                mac = self.args.mac[index].replace(":", "").upper()
        m = UdpModule(index, ip, port, net, mac, self.cmds, self.counts,
                      self.args.name, self.args.version, sock, self.args.distinct)
        if self.args.readdress:
            m.on_set = lambda word, arg, m=m: self.on_module_set(m, word, arg)
        self.modules.append(m)
        self.by_addr[(ip, port)] = m
        self.sel.register(sock, selectors.EVENT_READ, ("udp", m))
        return m

    def setup_udp(self):
        if self.args.demo:
            self.demo = demo.DemoFleet(self)
            self.demo.setup()
        port = self.args.port
        for spec in self.args.udp:
            for ip, net in expand_addresses(spec):
                self.add_udp_module(ip, port, net)
        if self.args.loopback_ports:
            net = ipaddress.ip_network("127.0.0.0/8")
            for _ in range(self.args.loopback_ports):
                self.add_udp_module(self.args.loopback_ip, 0, net)
        if self.args.udp and not self.args.no_broadcast:
            self.search_sock = self.make_udp_socket("0.0.0.0", port)
            self.sel.register(self.search_sock, selectors.EVENT_READ, ("search", None))
        for m in self.modules:
            bufsize = 1 << 20
            try:
                m.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, bufsize)
            except OSError:
                pass

    def setup_serial(self):
        if self.args.pty:
            master, slave = os.openpty()
            tty.setraw(master)
            attrs = termios.tcgetattr(slave)
            tty.setraw(slave)
            attrs = termios.tcgetattr(slave)
            attrs[3] &= ~termios.ECHO
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
            self.serial_path = os.ttyname(slave)
            self.serial_slave = slave  # kept open so the master never sees a hang-up
            fd = master
        elif self.args.serial:
            fd = os.open(self.args.serial, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(fd)
            self.serial_path = self.args.serial
        else:
            return
        os.set_blocking(fd, False)
        self.serial_fd = fd
        self.serial = Module(-1, "serial", "02BB00000001", self.cmds, self.counts,
                             self.args.name, self.args.version)
        self.serial_conf = not self.args.serial_transparent
        self.sel.register(fd, selectors.EVENT_READ, ("serial", None))

    def setup_control(self):
        if not self.args.control:
            return
        path = self.args.control
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(path)
        s.listen(4)
        s.setblocking(False)
        self.control_sock = s
        self.control_path = path
        self.sel.register(s, selectors.EVENT_READ, ("ctl-listen", None))

    # ---- timers -------------------------------------------------------------------------

    def later(self, delay_ms, fn, *a):
        self.timer_seq += 1
        heapq.heappush(self.timers, (time.monotonic() + delay_ms / 1000.0, self.timer_seq, fn, a))

    def at(self, when, fn, *a):
        self.timer_seq += 1
        heapq.heappush(self.timers, (when, self.timer_seq, fn, a))

    def run_timers(self):
        now = time.monotonic()
        while self.timers and self.timers[0][0] <= now:
            _t, _s, fn, a = heapq.heappop(self.timers)
            fn(*a)

    # ---- UDP ----------------------------------------------------------------------------

    def schedule(self, m, pieces, gap_ms):
        """(absolute time, piece) for each piece; a module never overtakes its own output."""
        now = time.monotonic()
        gap = gap_ms / 1000.0
        start = max(now + (m.faults.delay_ms + m.faults.slow_ms) / 1000.0, m.busy_until + gap)
        out = [(start + i * gap, p) for i, p in enumerate(pieces)]
        if out:
            m.busy_until = out[-1][0]
        return out

    def udp_send(self, m, data, to, src_port=0):
        sock = m.sock
        if src_port:
            sock = m.alt_socks.get(src_port)
            if sock is None:
                try:
                    sock = self.make_udp_socket(m.ip, src_port)
                except OSError as exc:
                    sys.stderr.write("modsim: cannot bind %s:%d: %s\n" % (m.ip, src_port, exc))
                    self.stats["send_errors"] += 1
                    return
                m.alt_socks[src_port] = sock
        try:
            sock.sendto(data, to)
            self.stats["udp_tx"] += 1
        except OSError as exc:
            self.stats["send_errors"] += 1
            sys.stderr.write("modsim: send %s -> %s failed: %s\n" % (m.ip, to, exc))

    @staticmethod
    def dropped(m):
        """True when the drop fault swallows this reply (drop=N counts down, -1 drops all)."""
        if not m.faults.drop:
            return False
        if m.faults.drop > 0:
            m.faults.drop -= 1
        return True

    def send_pieces_udp(self, m, pieces, to):
        """Sends reply pieces, honouring the drop, delay and source-port faults."""
        if not pieces or self.dropped(m):
            return
        port = m.faults.other_port
        # Always through the timer queue, so nothing overtakes a piece still waiting there.
        for when, p in self.schedule(m, pieces, self.args.split_gap_ms):
            self.at(when, self.udp_send, m, p, to, port)

    def is_search(self, data):
        text = data.decode("latin-1")
        return any(text.lower() == w.lower() for w in self.args.search_word)

    def answer_search(self, m, to):
        if m.faults.mute_search:
            return False
        if m.faults.drop:
            if m.faults.drop > 0:
                m.faults.drop -= 1
            return False
        if m.faults.delay_ms:
            self.later(m.faults.delay_ms, self.udp_send, m, m.search_reply(), to,
                       m.faults.search_other_port)
        else:
            self.udp_send(m, m.search_reply(), to, m.faults.search_other_port)
        return True

    def on_search_socket(self):
        while True:
            try:
                data, sender = self.search_sock.recvfrom(8192)
            except BlockingIOError:
                return
            self.log_rx("rx 0.0.0.0:%d <- %s:%d" % (self.args.port, sender[0], sender[1]), repr(data))
            self.stats["udp_rx"] += 1
            if not self.is_search(data):
                continue
            start = time.monotonic()
            src = ipaddress.ip_address(sender[0])
            n = 0
            for m in self.modules:
                if src in m.net:
                    if self.answer_search(m, sender):
                        n += 1
                elif self.args.foreign_broadcast and self.answer_search(m, ("255.255.255.255", sender[1])):
                    # A module outside the searcher's subnet cannot reach it directly.
                    n += 1
            self.note_search(sender, n, start)

    def note_search(self, sender, n, start):
        self.stats["searches"] += 1
        self.stats["last_search_replies"] = n
        self.stats["last_search_ms"] = (time.monotonic() - start) * 1000.0
        self.stats["search_from"].append("%s:%d" % sender)
        if self.args.events:
            self.emit("EVENT search from=%s:%d replied=%d ms=%.3f"
                      % (sender[0], sender[1], n, self.stats["last_search_ms"]))

    # ---- readdressing -------------------------------------------------------------------

    def on_module_set(self, m, word, arg):
        """A set of the address command moves the module (and its interface) to the new address,
        once its reply has gone out from the old one."""
        want, ip_pos, mask_pos, _gw_pos = self.addr_cmd
        if word != want or ip_pos < 1:
            return
        fields = [f.strip('"') for f in simmodule.split_values(arg)]
        if ip_pos > len(fields):
            return
        try:
            new_ip = str(ipaddress.IPv4Address(fields[ip_pos - 1]))
        except ValueError:
            return
        prefix = m.net.prefixlen
        if 1 <= mask_pos <= len(fields):
            try:
                prefix = ipaddress.IPv4Network("0.0.0.0/%s" % fields[mask_pos - 1]).prefixlen
            except ValueError:
                pass
        if new_ip != m.ip or prefix != m.net.prefixlen:
            # After the reply's own pieces (the split gap) have left.
            self.later(max(50, m.faults.delay_ms + 50), self.readdress, m, new_ip, prefix)

    def readdress(self, m, new_ip, prefix):
        dev = self.args.readdress
        old = "%s/%d" % (m.ip, m.net.prefixlen)
        new = "%s/%d" % (new_ip, prefix)
        # The old address goes first: deleting a primary address deletes the secondaries of its
        # subnet with it.
        cmds = [["ip", "addr", "del", old, "dev", dev], ["ip", "addr", "add", new, "dev", dev]]
        for c in cmds:
            r = subprocess.run(c, capture_output=True, text=True)
            if r.returncode != 0 and "File exists" not in r.stderr:
                sys.stderr.write("modsim: %s: %s\n" % (" ".join(c), r.stderr.strip()))
        self.sel.unregister(m.sock)
        m.sock.close()
        del self.by_addr[(m.ip, m.port)]
        m.ip = new_ip
        m.net = ipaddress.ip_network(new, strict=False)
        m.sock = self.make_udp_socket(new_ip, m.port)
        self.by_addr[(m.ip, m.port)] = m
        self.sel.register(m.sock, selectors.EVENT_READ, ("udp", m))
        self.log_rx("readdressed", "%s -> %s on %s" % (old, new, dev))

    def log_rx(self, where, what):
        if self.rx_log:
            self.rx_log.write("%.3f %s %s\n" % (time.time(), where, what))

    def on_udp(self, m):
        while True:
            try:
                data, sender = m.sock.recvfrom(65535)
            except BlockingIOError:
                return
            except OSError:
                # An ICMP error from an earlier send; nothing to read.
                return
            self.log_rx("rx %s:%d <- %s:%d" % (m.ip, m.port, sender[0], sender[1]), repr(data))
            self.stats["udp_rx"] += 1
            m.rx_count += 1
            m.last_rx = data
            if self.is_search(data):
                start = time.monotonic()
                n = 1 if self.answer_search(m, sender) else 0
                self.note_search(sender, n, start)
                continue
            pieces = []
            for line in data.split(CR):
                if line.strip(b"\n") == b"":
                    continue
                pieces.extend(m.handle_line(line.strip(b"\n")))
            self.send_pieces_udp(m, m.shape(pieces), sender)

    # ---- serial -------------------------------------------------------------------------

    def serial_write(self, data):
        try:
            os.write(self.serial_fd, data)
            self.stats["serial_tx"] += 1
        except OSError as exc:
            self.stats["send_errors"] += 1
            sys.stderr.write("modsim: serial write failed: %s\n" % exc)

    def send_pieces_serial(self, pieces):
        m = self.serial
        if not pieces or self.dropped(m):
            return
        # The tool ends a chunk after some silence: pieces must be further apart than that.
        for when, p in self.schedule(m, pieces, self.args.serial_gap_ms):
            self.at(when, self.serial_write, p)

    def on_serial(self):
        try:
            data = os.read(self.serial_fd, 4096)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            # The other side of the pty closed; wait until it opens again.
            self.sel.unregister(self.serial_fd)
            self.later(50, self.rearm_serial)
            return
        self.stats["serial_rx"] += 1
        m = self.serial
        m.rx_count += 1
        m.last_rx = data
        self.serial_buf += data
        pieces = []
        while CR in self.serial_buf:
            line, self.serial_buf = self.serial_buf.split(CR, 1)
            line = line.strip(b"\n")
            if not line:
                continue
            if self.serial_conf:
                pieces.extend(m.handle_line(line))
                if line.upper() == b"AT+ENTM":
                    self.serial_conf = False
        # The LF of a command that ended with CR LF must not hide a following "+++".
        buf = self.serial_buf.lstrip(b"\n")
        if buf == b"+++":
            self.serial_buf = b""
            self.serial_plus = True
            self.serial_write(b"a")
        elif buf == b"a" and self.serial_plus:
            self.serial_buf = b""
            self.serial_plus = False
            self.serial_conf = True
            self.serial_write(b"+ok")
        elif not self.serial_conf and len(buf) > 4096:
            self.serial_buf = b""
        self.send_pieces_serial(m.shape(pieces))

    def rearm_serial(self):
        try:
            self.sel.register(self.serial_fd, selectors.EVENT_READ, ("serial", None))
        except (KeyError, ValueError):
            pass

    # ---- control ------------------------------------------------------------------------

    def emit(self, line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def select_modules(self, sel):
        if sel == "all":
            return list(self.modules) + ([self.serial] if self.serial else [])
        if sel == "udp":
            return list(self.modules)
        if sel == "serial":
            return [self.serial] if self.serial else []
        if sel.startswith("#"):
            i = int(sel[1:])
            return [self.modules[i]] if 0 <= i < len(self.modules) else []
        if ":" in sel:
            ip, port = sel.rsplit(":", 1)
            m = self.by_addr.get((ip, int(port)))
            return [m] if m else []
        return [m for m in self.modules if m.ip == sel]

    def command(self, line):
        words = line.split()
        if not words:
            return "ERR empty"
        op, rest = words[0].lower(), words[1:]
        try:
            if op == "ping":
                return "OK"
            if op == "help":
                return ("OK ping | stats | list | fault SEL key=value.. | set SEL CMD VALUE | "
                        "get SEL CMD | values SEL | sets SEL | last SEL | readonly SEL CMD | mac SEL MAC | "
                        "garbage SEL IP PORT N | "
                        "announce SEL IP PORT | reset | quit ; SEL = all|udp|serial|#i|ip|ip:port")
            if op == "stats":
                s = self.stats
                cmds = sum(m.commands for m in self.modules)
                return ("OK searches=%d last_search_replies=%d last_search_ms=%.3f udp_rx=%d "
                        "udp_tx=%d serial_rx=%d serial_tx=%d send_errors=%d commands=%d "
                        "last_announce_ms=%.3f search_from=%s"
                        % (s["searches"], s["last_search_replies"], s["last_search_ms"],
                           s["udp_rx"], s["udp_tx"], s["serial_rx"], s["serial_tx"],
                           s["send_errors"], cmds, s["last_announce_ms"],
                           ",".join(s["search_from"]) or "-"))
            if op == "list":
                return "OK " + " ".join("%s:%d/%s" % (m.ip, m.port, m.mac) for m in self.modules)
            if op == "fault":
                mods = self.select_modules(rest[0])
                for kv in rest[1:]:
                    k, v = kv.split("=", 1)
                    for m in mods:
                        m.faults.set(k, v)
                return "OK %d" % len(mods)
            if op == "set":
                mods = self.select_modules(rest[0])
                value = line.split(None, 3)[3] if len(rest) > 2 else ""
                for m in mods:
                    m.values[rest[1].upper()] = value
                return "OK %d" % len(mods)
            if op == "get":
                mods = self.select_modules(rest[0])
                if not mods:
                    return "ERR no module"
                return "OK " + mods[0].values.get(rest[1].upper(), "")
            if op == "values":  # every command's value text, as JSON
                mods = self.select_modules(rest[0])
                if not mods:
                    return "ERR no module"
                return "OK " + json.dumps(mods[0].values, sort_keys=True)
            if op == "sets":  # the set lines received since the last "sets", as JSON
                mods = self.select_modules(rest[0])
                if not mods:
                    return "ERR no module"
                sets, mods[0].sets = mods[0].sets, []
                return "OK " + json.dumps(sets)
            if op == "readonly":  # the command refuses sets with +ERR=-4
                mods = self.select_modules(rest[0])
                for m in mods:
                    m.read_only.add(rest[1].upper())
                return "OK %d" % len(mods)
            if op == "mac":  # cloned firmware: several modules reporting one MAC
                mods = self.select_modules(rest[0])
                for m in mods:
                    m.mac = rest[1].upper()
                return "OK %d" % len(mods)
            if op == "last":
                mods = self.select_modules(rest[0])
                if not mods:
                    return "ERR no module"
                return "OK %d %s" % (mods[0].rx_count, mods[0].last_rx.hex().upper() or "-")
            if op == "garbage":
                mods = [m for m in self.select_modules(rest[0]) if isinstance(m, UdpModule)]
                to = (rest[1], int(rest[2]))
                n = int(rest[3]) if len(rest) > 3 else 1
                for m in mods:
                    for _ in range(n):
                        size = self.rng.randint(0, 600)
                        self.udp_send(m, bytes(self.rng.randrange(256) for _ in range(size)), to)
                return "OK %d" % (len(mods) * n)
            if op == "announce":
                mods = [m for m in self.select_modules(rest[0]) if isinstance(m, UdpModule)]
                to = (rest[1], int(rest[2]))
                start = time.monotonic()
                for m in mods:
                    self.udp_send(m, m.search_reply(), to, m.faults.search_other_port)
                self.stats["last_announce_ms"] = (time.monotonic() - start) * 1000.0
                return "OK %d" % len(mods)
            if op == "reset":
                for m in self.select_modules("all"):
                    m.reset()
                self.serial_conf = not self.args.serial_transparent
                self.serial_buf = b""
                self.stats.update(searches=0, last_search_replies=0, last_search_ms=0.0,
                                  udp_rx=0, udp_tx=0, serial_rx=0, serial_tx=0, send_errors=0,
                                  search_from=[])
                return "OK"
            if op == "quit":
                self.running = False
                return "OK"
        except (IndexError, ValueError) as exc:
            return "ERR %s" % exc
        return "ERR unknown command %s" % op

    def on_control_listen(self):
        try:
            conn, _ = self.control_sock.accept()
        except BlockingIOError:
            return
        conn.setblocking(False)
        self.sel.register(conn, selectors.EVENT_READ, ("ctl", [conn, b""]))

    def on_control(self, state):
        conn = state[0]
        try:
            data = conn.recv(4096)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.sel.unregister(conn)
            conn.close()
            return
        state[1] += data
        while b"\n" in state[1]:
            line, state[1] = state[1].split(b"\n", 1)
            answer = self.command(line.decode("utf-8", "replace").strip())
            try:
                conn.setblocking(True)
                conn.sendall(answer.encode() + b"\n")
                conn.setblocking(False)
            except OSError:
                pass

    def on_stdin(self):
        try:
            data = os.read(0, 4096)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.sel.unregister(0)
            if self.args.exit_on_eof:
                self.running = False
            return
        self.stdin_buf += data
        while b"\n" in self.stdin_buf:
            line, self.stdin_buf = self.stdin_buf.split(b"\n", 1)
            text = line.decode("utf-8", "replace").strip()
            if text:
                self.emit(self.command(text))

    # ---- main loop ----------------------------------------------------------------------

    def run(self):
        self.setup_udp()
        self.setup_serial()
        self.setup_control()
        if not self.args.no_stdin:
            self.stdin_buf = b""
            self.sel.register(0, selectors.EVENT_READ, ("stdin", None))
        self.emit("READY udp=%d port=%d pty=%s control=%s%s"
                  % (len(self.modules), self.args.port,
                     getattr(self, "serial_path", None) or "-", self.control_path or "-",
                     " " + self.demo.ready_fields() if self.demo else ""))
        deadline = time.monotonic() + self.args.timeout if self.args.timeout else None
        while self.running:
            timeout = 0.5
            if self.timers:
                timeout = max(0.0, min(timeout, self.timers[0][0] - time.monotonic()))
            for key, _ev in self.sel.select(timeout):
                kind, obj = key.data
                if kind == "udp":
                    self.on_udp(obj)
                elif kind == "search":
                    self.on_search_socket()
                elif kind == "serial":
                    self.on_serial()
                elif kind == "ctl-listen":
                    self.on_control_listen()
                elif kind == "ctl":
                    self.on_control(obj)
                elif kind == "stdin":
                    self.on_stdin()
                elif kind == "demo9":
                    self.demo.on_mode_switch(obj)
                elif kind == "demo68":
                    self.demo.on_bootp_reply()
            self.run_timers()
            if deadline and time.monotonic() > deadline:
                break
        if self.demo:
            self.demo.finish()
        if self.control_path:
            try:
                os.unlink(self.control_path)
            except OSError:
                pass


def expand_addresses(spec):
    """'10.1.0.10-10.1.0.209/16' or '10.1.0.5/24' or '10.1.0.5' -> [(ip, network)]."""
    prefix = 24
    if "/" in spec:
        spec, p = spec.split("/", 1)
        prefix = int(p)
    if "-" in spec:
        first, last = spec.split("-", 1)
    else:
        first = last = spec
    a = int(ipaddress.ip_address(first))
    b = int(ipaddress.ip_address(last))
    out = []
    for v in range(a, b + 1):
        ip = str(ipaddress.ip_address(v))
        out.append((ip, ipaddress.ip_network("%s/%d" % (ip, prefix), strict=False)))
    return out


def parse_addr_cmd(text):
    """'IPCFG:2,3,4' -> ('IPCFG', 2, 3, 4): the address command and its fields (from 1)."""
    word, _, rest = text.partition(":")
    pos = [int(x) for x in rest.split(",")] if rest else []
    pos += [0] * (3 - len(pos))
    return word.upper(), pos[0], pos[1], pos[2]


def parse_args(argv):
    p = argparse.ArgumentParser(description="AT-command module simulator")
    p.add_argument("--udp", action="append", default=[],
                   help="module addresses: IP, FIRST-LAST, optional /PREFIX (subnet that hears "
                        "the broadcast); repeatable")
    p.add_argument("--port", type=int, default=48899, help="search port (default 48899)")
    p.add_argument("--loopback-ports", type=int, default=0,
                   help="N modules on --loopback-ip, each on its own ephemeral port")
    p.add_argument("--loopback-ip", default="127.0.0.1")
    p.add_argument("--foreign-broadcast", action="store_true",
                   help="a module whose subnet does not hold the searcher answers the broadcast search "
                        "by broadcast to 255.255.255.255 (otherwise it stays silent)")
    p.add_argument("--no-broadcast", action="store_true",
                   help="do not bind 0.0.0.0 (modules answer only unicast search words)")
    p.add_argument("--pty", action="store_true", help="play one module on a new pseudo-terminal")
    p.add_argument("--serial", help="play one module on this existing terminal")
    p.add_argument("--serial-transparent", action="store_true",
                   help="serial module starts outside its configuration state")
    p.add_argument("--serial-gap-ms", type=int, default=80,
                   help="pause between split serial pieces (longer than the tool's read interval)")
    p.add_argument("--split-gap-ms", type=int, default=5, help="pause between split datagrams")
    p.add_argument("--catalogue", help="SQLite catalogue with the commands and start values")
    p.add_argument("--search-word", action="append", default=None,
                   help="accepted search word (case-insensitive); default moduleseek")
    p.add_argument("--distinct", action="store_true",
                   help="give every module its own value in every field (VALUE~INDEX)")
    p.add_argument("--name", default="SIM-MOD")
    p.add_argument("--version", default="V2.1.7")
    p.add_argument("--control", help="UNIX socket path for control commands")
    p.add_argument("--no-stdin", action="store_true", help="do not read commands from stdin")
    p.add_argument("--exit-on-eof", action="store_true", help="end when stdin closes")
    p.add_argument("--events", action="store_true", help="print EVENT lines for searches")
    p.add_argument("--mac", action="append", default=[],
                   help="MAC reported by the UDP module of that position (repeatable, in order; 12 hex "
                        "digits); several modules in their own namespaces may then share one address")
    p.add_argument("--readdress", metavar="DEV",
                   help="a set of the address command moves the module to the new address, and this "
                        "interface with it (run inside a network namespace of its own, as root)")
    p.add_argument("--addr-cmd", metavar="WORD:IP,MASK,GW",
                   help="the address command and the positions (from 1) of address, mask and gateway; "
                        "default: the catalogue's addr_* options, else LANCFG:2,3,4")
    p.add_argument("--rx-log", metavar="FILE",
                   help="append a line for every datagram received (and every readdressing) to FILE")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--timeout", type=float, default=0,
                   help="exit after this many seconds (safety net for tests)")
    p.add_argument("--demo", type=int, default=0,
                   help="N demo modules on loopback addresses with their own values, quirks and "
                        "an upgradable boot loader (see demo.py); the port is chosen and announced")
    p.add_argument("--demo-state", help="JSON file keeping the demo modules' values between runs")
    p.add_argument("--demo-firmware", help="write a firmware image for the demo modules here")
    args = p.parse_args(argv)
    if not args.search_word:
        args.search_word = ["moduleseek"]
    if not (args.udp or args.loopback_ports or args.pty or args.serial or args.demo):
        p.error("nothing to simulate: give --udp, --loopback-ports, --pty, --serial or --demo")
    if args.demo and (args.udp or args.loopback_ports or not 1 <= args.demo <= 250):
        p.error("--demo takes 1 to 250 modules and no --udp or --loopback-ports")
    return args


def raise_file_limit():
    # A thousand modules need a thousand sockets.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or hard > soft:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        except (ValueError, OSError):
            pass


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    raise_file_limit()
    try:
        Simulator(args).run()
    except OSError as exc:
        sys.stderr.write("modsim: %s\n" % exc)
        print("FAILED %s" % exc, flush=True)
        return 1
    except KeyboardInterrupt:
        return 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
