#!/usr/bin/env python3
"""Draws the Velqo logo of the Print Settings pane and writes it as a PNG.

Usage: tools/make-logo.py [OUTPUT]   (default: Resources/VQLG.png)

The mark is a rounded blue plate with the letters "VQ" drawn as thick
strokes, followed by a thin accent bar.  Everything is drawn with
anti-aliasing by supersampling and written as an 8-bit RGBA PNG using only
the standard library (zlib for the image data, struct for the chunks).
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 120, 40
SUPERSAMPLE = 4

PLATE = (0x1E, 0x4A, 0x8C)   # Velqo blue
LETTER = (0xFF, 0xFF, 0xFF)
ACCENT = (0xF2, 0x9A, 0x1F)  # orange bar under the letters


def segment_distance(px, py, ax, ay, bx, by):
    """Returns the distance from point P to the segment AB."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def inside_rounded_rect(px, py, left, top, right, bottom, radius):
    """Returns True when P lies inside the rectangle with rounded corners."""
    if px < left or px > right or py < top or py > bottom:
        return False
    cx = min(max(px, left + radius), right - radius)
    cy = min(max(py, top + radius), bottom - radius)
    return math.hypot(px - cx, py - cy) <= radius


def letter_coverage(px, py):
    """Returns True when P lies on one of the strokes of "VQ"."""
    stroke = 2.6
    # V: two strokes meeting at the bottom.
    if segment_distance(px, py, 12, 9, 22, 31) <= stroke:
        return True
    if segment_distance(px, py, 32, 9, 22, 31) <= stroke:
        return True
    # Q: a ring and a diagonal tail.
    ring = abs(math.hypot(px - 49, py - 20) - 10.5)
    if ring <= stroke:
        return True
    if segment_distance(px, py, 52, 24, 60, 33) <= stroke:
        return True
    return False


def sample(px, py):
    """Returns the RGBA colour of the logo at the point P (no anti-aliasing)."""
    if letter_coverage(px, py) and inside_rounded_rect(px, py, 2, 2, 70, 38, 8):
        return LETTER + (255,)
    if inside_rounded_rect(px, py, 2, 2, 70, 38, 8):
        return PLATE + (255,)
    if 76 <= px <= 116 and 30 <= py <= 34:
        return ACCENT + (255,)
    # Three bars of decreasing length: a stylised page stack.
    for row, length in ((8, 40), (16, 32), (24, 24)):
        if 76 <= px <= 76 + length and row <= py <= row + 3:
            return PLATE + (255,)
    return (0, 0, 0, 0)


def render():
    """Returns the image as a list of rows of RGBA bytes."""
    rows = []
    n = SUPERSAMPLE
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample(x + (sx + 0.5) / n, y + (sy + 0.5) / n)
                    # Premultiply so that transparent samples add no colour.
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] == 0:
                row += bytes((0, 0, 0, 0))
            else:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                              round(acc[2] / acc[3]), round(alpha)))
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    """Returns one PNG chunk: length, type, data and the CRC of type and data."""
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def encode_png(rows):
    """Returns the bytes of an 8-bit RGBA PNG holding the given rows."""
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    """Writes the logo to the path given on the command line; returns 0."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "Resources", "VQLG.png")
    with open(output, "wb") as out:
        out.write(encode_png(render()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
