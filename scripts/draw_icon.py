#!/usr/bin/env python3
"""Draws the program's icon: writes data/icons/atconfig.svg and the PNG sizes beside it.

One list of shapes feeds both the SVG text and a small anti-aliased rasteriser (standard
library only), so the two cannot drift apart. Run it again after changing a shape.
"""
import math
import os
import struct
import sys
import zlib

BLUE, WHITE, GREY, GREEN, AMBER = "#1d5fa8", "#ffffff", "#c9d4e2", "#2fb34a", "#f2b705"
# (kind, colour, geometry) on a 64 x 64 canvas.
SHAPES = [
    ("rect", BLUE, (4, 4, 56, 56, 12)),        # x, y, w, h, corner radius
    ("rect", GREY, (16, 50, 3, 7, 1)),          # pins below the module
    ("rect", GREY, (23, 50, 3, 7, 1)),
    ("rect", GREY, (30, 50, 3, 7, 1)),
    ("rect", GREY, (37, 50, 3, 7, 1)),
    ("rect", WHITE, (11, 25, 33, 27, 4)),       # the module
    ("circle", GREEN, (18, 32, 2.8)),           # cx, cy, r: its lights
    ("circle", AMBER, (26, 32, 2.8)),
    ("rect", BLUE, (16, 39, 22, 3.2, 1.6)),     # label lines
    ("rect", BLUE, (16, 44.5, 14, 3.2, 1.6)),
    ("circle", WHITE, (44, 21, 3.4)),           # the radio source
    ("arc", WHITE, (44, 21, 8.5, 3.4)),         # cx, cy, r, width: quarter from up to right
    ("arc", WHITE, (44, 21, 14, 3.4)),
]


def svg():
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">']
    for kind, colour, g in SHAPES:
        if kind == "rect":
            x, y, w, h, r = g
            out.append('  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>' % (x, y, w, h, r, colour))
        elif kind == "circle":
            out.append('  <circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (g + (colour,)))
        else:
            cx, cy, r, w = g
            out.append('  <path d="M %g %g A %g %g 0 0 1 %g %g" fill="none" stroke="%s" stroke-width="%g" '
                       'stroke-linecap="round"/>' % (cx, cy - r, r, r, cx + r, cy, colour, w))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def inside(kind, g, x, y):
    if kind == "rect":
        rx, ry, w, h, r = g
        if not (rx <= x <= rx + w and ry <= y <= ry + h):
            return False
        cx = min(max(x, rx + r), rx + w - r)
        cy = min(max(y, ry + r), ry + h - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "circle":
        cx, cy, r = g
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    cx, cy, r, w = g
    dx, dy = x - cx, y - cy
    if dx >= 0 and dy <= 0:  # the quarter between up and right
        return abs(math.hypot(dx, dy) - r) <= w / 2
    # round caps at both ends
    return min(math.hypot(x - cx, y - (cy - r)), math.hypot(x - (cx + r), y - cy)) <= w / 2


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def raster(size, samples=4):
    rows = []
    step = 64.0 / size
    for py in range(size):
        row = bytearray([0])  # PNG filter byte
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * step
                    y = (py + (sy + 0.5) / samples) * step
                    hit = None
                    for kind, colour, g in SHAPES:
                        if inside(kind, g, x, y):
                            hit = colour
                    if hit:
                        r, gr, b = rgb(hit)
                        acc[0] += r
                        acc[1] += gr
                        acc[2] += b
                        acc[3] += 1
            n = samples * samples
            a = acc[3]
            if a:
                row += bytes([round(acc[0] / a), round(acc[1] / a), round(acc[2] / a), round(255 * a / n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(b"".join(raster(size)), 9)) + chunk(b"IEND", b""))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "icons")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "atconfig.svg"), "w") as f:
        f.write(svg())
    for size in (16, 24, 32, 48, 64, 128, 256):
        with open(os.path.join(root, "atconfig-%d.png" % size), "wb") as f:
            f.write(png(size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
