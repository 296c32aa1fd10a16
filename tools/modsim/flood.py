#!/usr/bin/env python3
"""Floods UDP ports with garbage and forged datagrams, for load tests inside namespaces.

    flood.py --to 10.76.0.1:48899 [--to ...] --rate 100000 --seconds 10 [--kind search|bootp|tftp]

Sends from --sources sockets (each its own port, so many senders appear) at about --rate
datagrams per second for --seconds (or until --stop-file exists), then prints one line:

    FLOOD sent=<count> seconds=<s> rate=<datagrams per second>

Kinds: search (random bytes, NUL-led text, forged echo and reply lines, search replies with
a bad address or MAC, 8 KB lines), bootp (300-byte requests with random MACs and tags, short
and long garbage), tftp (read requests with odd options, ACK, ERROR, garbage). Standard library
only; run it only inside a namespace made by the test.
"""

import argparse
import os
import random
import socket
import sys
import time


def search_payloads(rnd):
    out = []
    for _ in range(64):
        out.append(os.urandom(rnd.randint(1, 1400)))
    for i in range(32):
        out.append(b"\0" + b"AT+WMODE\r\n+OK=STA\r\n")
        out.append(b"AT+UART\r\r\n+OK=115200,8,NONE,1,NFC\r\n")
        out.append(b"+OK=" + b"9" * rnd.randint(0, 200) + b"\r\n")
        out.append(b"300.1.1.%d,02A0B1C2D3%02X,forged,1.0" % (i, i))
        out.append(b"10.76.0.2,NOTAMAC%d,forged,1.0" % i)
        out.append(b"10.76.0.2,02A0B1C2D3E4,three fields")
    out.append(b"A" * 8192)
    out.append(b"\x00" * 8192)
    return out


def bootp_payloads(rnd):
    out = []
    for _ in range(64):
        p = bytearray(os.urandom(300))
        p[0:4] = b"\x01\x01\x06\x00"
        p[10:12] = b"\0\0"
        out.append(bytes(p))
        out.append(os.urandom(rnd.randint(1, 600)))
    return out


def tftp_payloads(rnd):
    out = []
    for i in range(32):
        out.append(b"\x00\x01fw%d.bin\x00octet\x00blksize\x00%d\x00tsize\x000\x00" % (i, rnd.randint(0, 99999)))
        out.append(b"\x00\x01\x00octet\x00")
        out.append(b"\x00\x02upload.bin\x00octet\x00")
        out.append(b"\x00\x04" + os.urandom(2))
        out.append(b"\x00\x05\x00\x01no\x00")
        out.append(os.urandom(rnd.randint(0, 700)))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--to", action="append", required=True, help="IP:PORT, repeatable")
    ap.add_argument("--rate", type=int, default=100000)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--sources", type=int, default=32)
    ap.add_argument("--kind", choices=("search", "bootp", "tftp"), default="search")
    ap.add_argument("--broadcast", action="store_true", help="allow a broadcast target")
    ap.add_argument("--stop-file", help="ends early once this file exists")
    a = ap.parse_args()
    rnd = random.Random(7)
    payloads = {"search": search_payloads, "bootp": bootp_payloads, "tftp": tftp_payloads}[a.kind](rnd)
    targets = []
    for t in a.to:
        host, port = t.rsplit(":", 1)
        targets.append((host, int(port)))
    socks = []
    for _ in range(a.sources):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        if a.broadcast:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.setblocking(False)
        s.bind(("0.0.0.0", 0))
        socks.append(s)
    start = time.monotonic()
    end = start + a.seconds
    batch = max(1, a.rate // 1000)  # one batch per millisecond
    loop(a, socks, payloads, targets, start, end, batch)
    secs = time.monotonic() - start
    print("FLOOD sent=%d seconds=%.1f rate=%.0f" % (SENT[0], secs, SENT[0] / secs), flush=True)


SENT = [0]


def loop(a, socks, payloads, targets, start, end, batch):
    i = 0
    next_check = start
    while True:
        sent = SENT[0]
        now = time.monotonic()
        if now >= end:
            break
        if a.stop_file and now >= next_check:
            if os.path.exists(a.stop_file):
                break
            next_check = now + 0.1
        due = int((now - start) * a.rate)
        if sent >= due:
            time.sleep(0.0005)
            continue
        for _ in range(min(batch, due - sent)):
            i += 1
            try:
                socks[i % len(socks)].sendto(payloads[i % len(payloads)], targets[i % len(targets)])
            except (BlockingIOError, ConnectionRefusedError, PermissionError, OSError):
                pass
            sent += 1
        SENT[0] = sent


if __name__ == "__main__":
    sys.exit(main())
