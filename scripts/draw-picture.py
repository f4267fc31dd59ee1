#!/usr/bin/env python3
"""Draws the builder's picture: a sheet of paper with a padlock. Writes the
dialogs' bitmap (24-bit BMP on the dialogs' grey) and the desktop icon (PNG
with transparency) into builder/resources/. Run it again after a change and
commit both files."""
import os
import struct
import zlib

GREY = (192, 192, 192)
INK = (40, 40, 56)
PAPER = (252, 252, 246)
LINE = (150, 160, 180)
BRASS = (214, 160, 40)
BRASS_DARK = (150, 104, 20)
STEEL = (90, 96, 110)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def shade(x, y):
    """Colour of a point of the unit square, or None where nothing is drawn."""
    colour = None
    # The sheet with a folded corner, outlined.
    if inside_round_rect(x, y, 0.10, 0.04, 0.70, 0.90, 0.03) and not (x > 0.54 and y < 0.04 + (x - 0.54)):
        colour = INK
        if inside_round_rect(x, y, 0.125, 0.065, 0.675, 0.875, 0.02) and not (x > 0.52 and y < 0.06 + (x - 0.52)):
            colour = PAPER
            for row in range(6):
                ly = 0.22 + row * 0.09
                if ly - 0.018 < y < ly + 0.018 and 0.19 < x < (0.60 if row % 3 else 0.48):
                    colour = LINE
    if 0.54 < x < 0.70 and 0.04 < y < 0.20 and y >= 0.04 + (x - 0.54) - 0.02 and y < 0.20:
        if x - 0.54 <= y - 0.04 + 0.02 and x < 0.70 and y < 0.04 + 0.16 and x > 0.54:
            colour = INK if abs((y - 0.04) - (x - 0.54)) < 0.025 or y > 0.18 or x < 0.555 else (230, 230, 222)
    # The shackle: a thick arch above the body.
    cx, cy = 0.66, 0.58
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if y <= cy and 0.11 <= d <= 0.17:
        colour = STEEL if d > 0.125 and d < 0.155 else INK
    if cy <= y <= 0.66 and (0.49 <= x <= 0.55 or 0.77 <= x <= 0.83):
        colour = STEEL if (0.505 <= x <= 0.535 or 0.785 <= x <= 0.815) else INK
    # The body with a keyhole.
    if inside_round_rect(x, y, 0.42, 0.60, 0.90, 0.96, 0.05):
        colour = INK
        if inside_round_rect(x, y, 0.44, 0.62, 0.88, 0.94, 0.04):
            colour = BRASS if y < 0.84 else BRASS_DARK
            if (x - 0.66) ** 2 + (y - 0.74) ** 2 < 0.035 ** 2 or (0.65 < x < 0.67 and 0.74 < y < 0.86):
                colour = INK
    return colour


def draw(size, background):
    """Rows of RGBA pixels, top row first, from 4 x 4 samples per pixel."""
    rows = []
    n = 4
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    c = shade((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c is not None:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            k = n * n
            if background is not None:
                br, bg, bb = background
                rest = k - a
                row.append(((r + br * rest) // k, (g + bg * rest) // k, (b + bb * rest) // k, 255))
            elif a:
                row.append((r // a, g // a, b // a, a * 255 // k))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def write_bmp(path, rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    pixels = b""
    for row in reversed(rows):
        line = b"".join(bytes((b, g, r)) for r, g, b, _ in row)
        pixels += line + b"\0" * (stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)))
        f.write(header + pixels)


def write_png(path, rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "builder", "resources")
    write_bmp(os.path.join(out, "tessaly.bmp"), draw(56, GREY))
    write_png(os.path.join(out, "tessaly.png"), draw(48, None))
