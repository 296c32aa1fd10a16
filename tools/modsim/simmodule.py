"""The command interpreter of one simulated module: values, echo, replies and faults.

Independent of the medium; modsim.py puts it on UDP sockets and a serial line.
"""

import sqlite3
import sys

CR = b"\r"
# Largest reply datagram; longer replies go out as several, cut at line ends.
MAX_REPLY_DATAGRAM = 1400
CRLF = b"\r\n"

# Error codes of the simulated firmware.
ERR_FORMAT = -1
ERR_UNKNOWN_CMD = -2
ERR_PARAM_COUNT = -3
ERR_READ_ONLY = -4
ERR_REFUSED = -5

# Invented sample commands: word -> (values, read only).
BUILTIN_CMDS = {
    "DEVNAME": ("SIM-MOD", False),
    "FWVER": ("V2.1.7", True),
    "LANCFG": ("STATIC,192.168.0.7,255.255.255.0,192.168.0.1", False),
    "COMCFG": ("115200,8,1,NONE", False),
    "LINKA": ("UDP,CLIENT,20108,192.168.0.200", False),
    "HBTIME": ("30", False),
    "RUNMODE": ("THROUGH", False),
}
BUILTIN_COUNTS = {"DEVNAME": 1, "FWVER": 1, "LANCFG": 4, "COMCFG": 4, "LINKA": 4, "HBTIME": 1,
                  "RUNMODE": 1}


def split_values(text):
    """Splits a value list at commas outside double quotes; keeps the quotes."""
    fields, cur, quoted = [], [], False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if ch == "," and not quoted:
            fields.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    fields.append("".join(cur))
    return fields


def join_values(values):
    out = []
    for v in values:
        if v == "" and len(values) == 1:
            return '""'
        if any(c in v for c in ' ,"') or any(ord(c) < 32 for c in v):
            v = '"' + v.replace('"', '""') + '"'
        out.append(v)
    return ",".join(out)


def load_address_option(path):
    """(word, ip position, mask position, gateway position) of the catalogue's address command
    (positions from 1, 0 when absent); None when the catalogue names none."""
    try:
        con = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    except sqlite3.Error:
        return None
    try:
        opts = dict(con.execute("SELECT opt_key, opt_value FROM option WHERE opt_key LIKE 'addr_%'"))
    except sqlite3.Error:
        return None
    finally:
        con.close()
    word = opts.get("addr_cmd", "")
    if not word:
        return None

    def pos(key):
        try:
            return int(opts.get(key, "0"))
        except ValueError:
            return 0
    return word.upper(), pos("addr_ip_pos"), pos("addr_mask_pos"), pos("addr_gateway_pos")


def load_catalogue(path):
    """Commands with their starting values from an SQLite catalogue; None when unusable."""
    try:
        con = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    except sqlite3.Error:
        return None
    try:
        cmds = {}
        counts = {}
        for (name,) in con.execute("SELECT cmd_name FROM cmd ORDER BY cmd_order"):
            if name:
                cmds[str(name)] = []
        for own, default in con.execute(
                "SELECT param_own_cmd, param_def FROM param ORDER BY param_own_cmd, param_order"):
            if own in cmds:
                cmds[own].append("" if default is None else str(default))
        result = {}
        for name, values in cmds.items():
            counts[name] = len(values)
            result[name] = (join_values(values) if values else "", False)
        return result, counts
    except sqlite3.Error as exc:
        sys.stderr.write("modsim: catalogue %s not usable (%s), using built-in commands\n"
                         % (path, exc))
        return None
    finally:
        con.close()


class Faults:
    """Per-module misbehaviour, changed from the control channel."""

    def __init__(self):
        self.split = "none"      # none | lines | mid: how a reply is cut into datagrams/chunks
        self.delay_ms = 0        # every reply is sent this late
        self.drop = 0            # replies still to swallow; -1 swallows all
        self.other_port = 0      # answer commands from this source port instead
        self.search_other_port = 0  # answer the search from this source port instead
        self.mute_search = False  # ignore search requests
        self.refuse = set()      # command words whose sets are refused (a value out of range)
        self.slow_ms = 0         # command replies (not search replies) are sent this late

    def set(self, key, value):
        if key == "split":
            if value not in ("none", "lines", "mid"):
                raise ValueError("split must be none, lines or mid")
            self.split = value
        elif key == "delay":
            self.delay_ms = int(value)
        elif key == "drop":
            self.drop = int(value)
        elif key == "other_port":
            self.other_port = int(value)
        elif key == "search_other_port":
            self.search_other_port = int(value)
        elif key == "mute_search":
            self.mute_search = value in ("1", "on", "true")
        elif key == "refuse":
            self.refuse = {w.upper() for w in value.split(",") if w}
        elif key == "slow":
            self.slow_ms = int(value)
        else:
            raise ValueError("unknown fault %s" % key)


class Module:
    """The command interpreter of one module, independent of its medium."""

    def __init__(self, index, ip, mac, cmds, counts, name, version, distinct=False):
        self.index = index
        self.distinct = distinct
        self.ip = ip
        self.mac = mac
        self.name = name
        self.version = version
        self.base_cmds = cmds
        self.counts = counts
        self.faults = Faults()
        # Called with (word, value text) after a set has been accepted; the medium may act on it.
        self.on_set = None
        # Hooks of a richer module (demo.py): word -> function giving the reply of a command
        # without a stored value, word -> function giving a value that changes by itself, and
        # a function called after every accepted set.
        self.actions = {}
        self.dynamic = {}
        self.on_change = None
        self.reset()

    def reset(self):
        self.values = {k: v for k, (v, _ro) in self.base_cmds.items()}
        if self.distinct:
            # Every field of every module differs from every other module's.
            self.values = {k: join_values(["%s~%d" % (f.strip('"') or "v", self.index)
                                           for f in split_values(v)])
                           for k, v in self.values.items()}
        self.sets = []  # (word, value text) of every set line received, until read
        self.read_only = {k for k, (_v, ro) in self.base_cmds.items() if ro}
        self.echo = False
        self.faults = Faults()
        self.rx_count = 0
        self.busy_until = -1.0
        self.last_rx = b""
        self.commands = 0

    def search_reply(self):
        return ("%s,%s,%s,%s" % (self.ip, self.mac, self.name, self.version)).encode("ascii")

    def handle_line(self, line):
        """One command line (without its CR) -> list of byte pieces to send, in order."""
        self.commands += 1
        pieces = []
        if self.echo:
            pieces.append(line + CR)
        text = line.decode("latin-1").strip()
        reply = self.execute(text)
        if reply is not None:
            pieces.append(CRLF + reply.encode("latin-1", "replace") + CRLF)
        return pieces

    def execute(self, text):
        upper = text.upper()
        if not upper.startswith("AT+"):
            if upper == "AT":
                return "+OK"
            return "+ERR=%d" % ERR_FORMAT
        body = text[3:]
        if "=" in body:
            word, arg = body.split("=", 1)
            word = word.upper()
            if word != "E":
                self.sets.append((word, arg))
            if word == "E":
                if arg.upper() not in ("ON", "OFF"):
                    return "+ERR=%d" % ERR_FORMAT
                self.echo = arg.upper() == "ON"
                return "+OK"
            if word not in self.values:
                return "+ERR=%d" % ERR_UNKNOWN_CMD
            if word in self.read_only:
                return "+ERR=%d" % ERR_READ_ONLY
            if word in self.faults.refuse:
                return "+ERR=%d" % ERR_REFUSED
            want = self.counts.get(word, 0)
            if want and len(split_values(arg)) != want:
                return "+ERR=%d" % ERR_PARAM_COUNT
            self.values[word] = arg
            if self.on_set:
                self.on_set(word, arg)
            if self.on_change:
                self.on_change(self)
            return "+OK"
        word = body.upper()
        if word == "E":
            return "+OK=%s" % ("ON" if self.echo else "OFF")
        if word in ("Z", "ENTM", "RELD"):
            return "+OK"
        if word in self.dynamic:
            return "+OK=%s" % self.dynamic[word]()
        if word in self.actions and word not in self.values:
            return self.actions[word]()
        if word not in self.values:
            return "+ERR=%d" % ERR_UNKNOWN_CMD
        return "+OK=%s" % self.values[word]

    def shape(self, pieces):
        """Cuts the reply pieces the way the split fault asks for."""
        whole = b"".join(pieces)
        if not whole:
            return []
        if self.faults.split == "lines":
            out = []
            for p in pieces:
                # "\r\n+OK\r\n" goes out as "\r\n" and "+OK\r\n": every piece ends a line.
                if p.startswith(CRLF) and len(p) > 2:
                    out.append(CRLF)
                    out.append(p[2:])
                else:
                    out.append(p)
            return out
        if self.faults.split == "mid":
            cut = max(1, len(whole) // 2)
            return [whole[:cut], whole[cut:]]
        # Like a module's network buffer: whole lines, a bounded datagram each.
        out, cur = [], b""
        for p in pieces:
            if cur and len(cur) + len(p) > MAX_REPLY_DATAGRAM:
                out.append(cur)
                cur = b""
            cur += p
        if cur:
            out.append(cur)
        return out
