#!/usr/bin/env python3
"""Makes the window icon from the logo drawing of draw_logo.py: one Windows icon file with
the sizes a title bar, a task bar and a file manager ask for. Standard library only,
deterministic output.

    python3 scripts/make_icon.py resources/assets/Tellvane.ico

Every image is a 32-bit bitmap with its alpha channel (no PNG inside), which every icon
reader understands, Qt's included.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw_logo  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128)


def bitmap(size):
    """BITMAPINFOHEADER, the pixels bottom-up as BGRA, then an all-clear AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for py in reversed(range(size)):
        for px in range(size):
            r, g, b, a = draw_logo.pixel(px, py, size)
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def icon(sizes):
    images = [bitmap(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(icon(SIZES))


if __name__ == "__main__":
    main()
