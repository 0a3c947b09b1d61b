#!/usr/bin/env python3
"""Draws the Tellvane logo: a blue rounded square holding a white weather vane whose
arrow is the top bar of a "T". Standard library only, deterministic output.

    python3 scripts/draw_logo.py resources/assets/logo.png [SIZE]

The build embeds the PNG into the sign-in result page, so keep it small.
"""

import struct
import sys
import zlib

UNITS = 96.0  # the drawing's own coordinate space
SAMPLES = 4   # per axis and pixel, for smooth edges

TOP_LEFT = (0x3d, 0x72, 0xf2)
BOTTOM_RIGHT = (0x22, 0x45, 0xb5)


def in_rounded_square(x, y, radius=22.0):
    cx = min(max(x, radius), UNITS - radius)
    cy = min(max(y, radius), UNITS - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


VANE = [
    rect(24, 27, 68, 35),                                   # the arrow's shaft
    [(66, 17), (84, 31), (66, 45)],                         # its head
    [(12, 17), (21, 17), (31, 31), (21, 45), (12, 45), (22, 31)],  # the tail feathers
    rect(44, 35, 52, 72),                                   # the post
    rect(34, 72, 62, 79),                                   # its foot
]


def in_vane(x, y):
    return any(in_polygon(x, y, shape) for shape in VANE)


def pixel(px, py, size):
    scale = UNITS / size
    square = vane = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * scale
            y = (py + (sy + 0.5) / SAMPLES) * scale
            if in_rounded_square(x, y):
                square += 1
                vane += in_vane(x, y)
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    t = (px + py) / (2.0 * (size - 1))
    blue = [a + (b - a) * t for a, b in zip(TOP_LEFT, BOTTOM_RIGHT)]
    white = vane / square
    colour = [round(c + (255 - c) * white) for c in blue]
    return (*colour, round(255 * square / total))


def png(size):
    rows = b"".join(
        b"\x00" + bytes(v for px in range(size) for v in pixel(px, py, size))
        for py in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    size = int(sys.argv[2]) if len(sys.argv) == 3 else 92
    with open(sys.argv[1], "wb") as out:
        out.write(png(size))


if __name__ == "__main__":
    main()
