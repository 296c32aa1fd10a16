#!/usr/bin/env python3
"""Upgrade side of a simulated module.

Waits for the mode-switch datagram for its MAC on port 9, drops its address, asks for one by
BOOTP from 0.0.0.0:68 (bound to its interface), takes the address of the reply, fetches its
firmware by TFTP from the reply's server address and prints one JSON line describing what it
received. Faults on demand, see --fault. Needs root (SO_BINDTODEVICE, ip addr).
"""
import argparse
import hashlib
import json
import os
import random
import socket
import struct
import subprocess
import sys
import time

SO_BINDTODEVICE = getattr(socket, "SO_BINDTODEVICE", 25)


def log(msg):
    print("fwup_module: " + msg, file=sys.stderr, flush=True)


def report(**kv):
    print(json.dumps(kv), flush=True)


def ip_cmd(*args, check=True):
    subprocess.run(["ip"] + list(args), check=check)


def wait_mode_switch(ip, port, mac, deadline, ready_file):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((ip, port))
    if ready_file:
        open(ready_file, "w").close()
    want = b"\xaa" * 6 + mac * 4
    while time.monotonic() < deadline:
        s.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            data, peer = s.recvfrom(2048)
        except socket.timeout:
            break
        if data == want:
            s.close()
            return peer
        log("ignored %d bytes on port %d from %s" % (len(data), port, peer))
    s.close()
    return None


def bootp_request(xid, mac, tag, flags=0, size=300, hops=0):
    pkt = bytearray(300)
    struct.pack_into("!BBBBIHH", pkt, 0, 1, 1, 6, hops, xid, 0, flags)
    pkt[28:34] = mac
    pkt[44:48] = tag
    pkt[108:108 + 9] = b"image.bin"
    if size > 300:
        pkt += bytes(size - 300)
    return bytes(pkt)


def do_bootp(a, mac, tag, deadline):
    """Returns (yiaddr, siaddr) or None."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, SO_BINDTODEVICE, a.iface.encode())
    src_ip = a.ip.split("/")[0] if "keep-address" in a.fault else "0.0.0.0"
    src_port = a.client_port + 1000 if "src-port" in a.fault else a.client_port
    s.bind((src_ip, src_port))
    if src_port != a.client_port:
        r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        r.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        r.setsockopt(socket.SOL_SOCKET, SO_BINDTODEVICE, a.iface.encode())
        r.bind(("0.0.0.0", a.client_port))
    else:
        r = s
    xid = random.getrandbits(32)
    flags = 0x8000 if "flags" in a.fault else 0
    size = 548 if "size548" in a.fault else 300
    req = bootp_request(xid, mac, tag, flags, size)
    sent = 0
    while time.monotonic() < deadline and sent < a.bootp_tries:
        s.sendto(req, ("255.255.255.255", a.server_port))
        sent += 1
        log("BOOTP request %d sent from %s:%d" % (sent, src_ip, src_port))
        until = min(deadline, time.monotonic() + a.bootp_interval)
        while time.monotonic() < until:
            r.settimeout(max(0.05, until - time.monotonic()))
            try:
                data, peer = r.recvfrom(2048)
            except socket.timeout:
                break
            if len(data) < 300 or data[0] != 2 or struct.unpack_from("!I", data, 4)[0] != xid:
                continue
            if data[28:34] != mac:
                continue
            yi = socket.inet_ntoa(data[16:20])
            si = socket.inet_ntoa(data[20:24])
            ci = socket.inet_ntoa(data[12:16])
            log("BOOTP reply from %s: ciaddr %s yiaddr %s siaddr %s" % (peer, ci, yi, si))
            return yi, si, ci, data
    return None


class Lossy:
    def __init__(self, pct, seed):
        self.pct = pct
        self.rng = random.Random(seed)
        self.dropped = 0

    def drop(self):
        if self.pct > 0 and self.rng.random() * 100 < self.pct:
            self.dropped += 1
            return True
        return False


def tftp_fetch(a, local_ip, server_ip, lossy):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((local_ip, 0))
    opts = b""
    blksize = 512
    if a.blksize:
        opts += b"blksize\0" + str(a.blksize).encode() + b"\0"
    if a.tsize:
        opts += b"tsize\0" + b"0\0"
    rrq = struct.pack("!H", 1) + a.remote_name.encode() + b"\0octet\0" + opts
    server = (server_ip, a.tftp_port)
    s.sendto(rrq, server)
    tid = None
    expect = 1
    chunks = []
    last_sent = rrq
    tries = 0
    tsize = None
    deadline = time.monotonic() + a.tftp_timeout
    while True:
        if time.monotonic() > deadline:
            return None, "TFTP timed out", tsize
        s.settimeout(a.client_timeout)
        try:
            data, peer = s.recvfrom(70000)
        except socket.timeout:
            tries += 1
            if tries > 10:
                return None, "TFTP gave up after retries", tsize
            if not lossy.drop():
                s.sendto(last_sent, server if tid is None else tid)
            continue
        if tid is None:
            tid = peer
        elif peer != tid:
            s.sendto(struct.pack("!HH", 5, 5) + b"Unknown transfer ID\0", peer)
            continue
        if lossy.drop():
            continue
        op = struct.unpack_from("!H", data)[0]
        if op == 5:
            code = struct.unpack_from("!H", data, 2)[0]
            return None, "TFTP error %d %s" % (code, data[4:].split(b"\0")[0].decode(errors="replace")), tsize
        if op == 6:
            f = data[2:].split(b"\0")
            o = dict(zip([x.decode().lower() for x in f[0::2]], f[1::2]))
            if "blksize" in o:
                blksize = int(o["blksize"])
            if "tsize" in o:
                tsize = int(o["tsize"])
            last_sent = struct.pack("!HH", 4, 0)
            tries = 0
            if not lossy.drop():
                s.sendto(last_sent, tid)
            continue
        if op != 3:
            continue
        block = struct.unpack_from("!H", data, 2)[0]
        if block == expect:
            chunks.append(data[4:])
            expect = (expect + 1) & 0xFFFF
            last_sent = struct.pack("!HH", 4, block)
            tries = 0
            if a.block_delay > 0:
                time.sleep(a.block_delay / 1000.0)  # a bootloader writes the block to flash first
            if not lossy.drop():
                s.sendto(last_sent, tid)
            if len(data) - 4 < blksize:
                # Dally: our last ACK may have been lost.
                end = time.monotonic() + a.client_timeout * 3
                while time.monotonic() < end:
                    s.settimeout(max(0.05, end - time.monotonic()))
                    try:
                        d2, p2 = s.recvfrom(70000)
                    except socket.timeout:
                        break
                    if p2 == tid and not lossy.drop() and struct.unpack_from("!H", d2)[0] == 3:
                        if not lossy.drop():
                            s.sendto(last_sent, tid)
                return b"".join(chunks), None, tsize
        elif block == ((expect - 1) & 0xFFFF):
            if not lossy.drop():
                s.sendto(last_sent, tid)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--iface", required=True)
    p.add_argument("--ip", required=True, help="the module's address with prefix, e.g. 10.77.0.2/24")
    p.add_argument("--mac", required=True, help="12 hex digits")
    p.add_argument("--tag", required=True, help="4-byte firmware tag as 8 hex digits")
    p.add_argument("--fault", default="", help="comma list: wrong-mac, wrong-tag, no-request, keep-address, "
                   "src-port, flags, size548")
    p.add_argument("--loss", type=float, default=0.0, help="percent of TFTP packets lost each way")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--block-delay", type=float, default=0.0,
                   help="milliseconds before each block is acknowledged (the flash write of a bootloader)")
    p.add_argument("--port9", type=int, default=9)
    p.add_argument("--server-port", type=int, default=67)
    p.add_argument("--client-port", type=int, default=68)
    p.add_argument("--tftp-port", type=int, default=69)
    p.add_argument("--remote-name", default="firmware.bin")
    p.add_argument("--blksize", type=int, default=0)
    p.add_argument("--tsize", action="store_true")
    p.add_argument("--bootp-tries", type=int, default=5)
    p.add_argument("--bootp-interval", type=float, default=2.0)
    p.add_argument("--client-timeout", type=float, default=0.5)
    p.add_argument("--tftp-timeout", type=float, default=120.0)
    p.add_argument("--wait", type=float, default=60.0, help="seconds to wait for the mode switch")
    p.add_argument("--out", help="write the received image here")
    p.add_argument("--ready-file", help="created once port 9 is listening")
    a = p.parse_args()
    a.fault = set(x for x in a.fault.split(",") if x)

    mac = bytes.fromhex(a.mac)
    tag = bytes.fromhex(a.tag)
    if "wrong-mac" in a.fault:
        mac = bytes([mac[0] ^ 0x02]) + mac[1:5] + bytes([mac[5] ^ 0xFF])
    if "wrong-tag" in a.fault:
        tag = bytes(b ^ 0xFF for b in tag)
    my_ip, prefix = a.ip.split("/")

    deadline = time.monotonic() + a.wait
    peer = wait_mode_switch(my_ip, a.port9, bytes.fromhex(a.mac), deadline, a.ready_file)
    if peer is None:
        report(result="no-mode-switch")
        return 2
    log("mode switch from %s" % (peer,))
    if "no-request" in a.fault:
        report(result="mode-switch-only")
        return 0
    if "keep-address" not in a.fault:
        ip_cmd("addr", "flush", "dev", a.iface)
    got = do_bootp(a, mac, tag, time.monotonic() + a.bootp_tries * a.bootp_interval + 1)
    if got is None:
        if "keep-address" not in a.fault:
            ip_cmd("addr", "add", a.ip, "dev", a.iface, check=False)
        report(result="no-bootp-reply")
        return 3
    yi, si, ci, _ = got
    if "keep-address" not in a.fault:
        ip_cmd("addr", "add", "%s/%s" % (yi, prefix), "dev", a.iface)
        # A fresh address needs a moment before it can be bound.
        time.sleep(0.05)
    lossy = Lossy(a.loss, a.seed)
    data, err, tsize = tftp_fetch(a, yi, si, lossy)
    if data is None:
        report(result="tftp-failed", error=err, yiaddr=yi, siaddr=si, ciaddr=ci)
        return 4
    if a.out:
        with open(a.out, "wb") as f:
            f.write(data)
    report(result="ok", yiaddr=yi, siaddr=si, ciaddr=ci, size=len(data),
           sha256=hashlib.sha256(data).hexdigest(), tsize=tsize, lost=lossy.dropped)
    return 0


if __name__ == "__main__":
    sys.exit(main())
