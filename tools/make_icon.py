#!/usr/bin/env python3
"""Draws the program's icon, a blue shield with a white tick, and writes it
as a Windows .ico with a 32x32 and a 16x16 image (32-bit colour with an
alpha channel, plus the 1-bit mask that older systems draw with).

Usage: make_icon.py [OUTPUT]   (default: src/app/quil.ico beside this tool)
"""

import math
import os
import struct
import sys

NAVY = (0x1A, 0x2F, 0x6B)
BLUE = (0x2E, 0x6C, 0xD1)
WHITE = (0xFF, 0xFF, 0xFF)

SUBSAMPLES = 4  # per axis, for smooth edges


def half_width(v):
    """Half the shield's width at height v (0 top, 1 bottom)."""
    if v < 0.55:
        return 0.42
    t = (v - 0.55) / 0.40
    return 0.42 * max(0.0, 1.0 - t ** 1.6)


def in_shield(u, v, shrink=0.0):
    top = 0.06 + shrink + 0.04 * (1.0 - ((u - 0.5) / 0.42) ** 2)
    if v < top or v > 0.95 - shrink * 1.4:
        return False
    return abs(u - 0.5) <= half_width(v + shrink * 0.4) - shrink


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def in_tick(u, v, thickness):
    return (distance_to_segment(u, v, 0.30, 0.50, 0.45, 0.66) < thickness or
            distance_to_segment(u, v, 0.45, 0.66, 0.71, 0.33) < thickness)


def colour_at(u, v, size):
    """The colour at a point, or None outside the shield."""
    if not in_shield(u, v):
        return None
    border = 1.6 / size  # about a pixel and a half at any size
    if not in_shield(u, v, shrink=border):
        return NAVY
    if in_tick(u, v, 0.075 if size > 16 else 0.09):
        return WHITE
    return BLUE


def render(size):
    """Rows of (b, g, r, a) pixels, top row first."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    u = (x + (sx + 0.5) / SUBSAMPLES) / size
                    v = (y + (sy + 0.5) / SUBSAMPLES) / size
                    colour = colour_at(u, v, size)
                    if colour is None:
                        continue
                    covered += 1
                    for i in range(3):
                        total[i] += colour[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
                continue
            r, g, b = (round(c / covered) for c in total)
            alpha = round(255 * covered / SUBSAMPLES ** 2)
            row.append((b, g, r, alpha))
        rows.append(row)
    return rows


def image_data(size):
    """A BITMAPINFOHEADER, the colour pixels and the mask, bottom row first."""
    rows = render(size)
    # The height counts the colour and the mask images together.
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0,
                         0, 0, 0)
    pixels = b''.join(bytes(pixel) for row in reversed(rows) for pixel in row)
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, pixel in enumerate(row):
            if pixel[3] < 128:  # transparent where mostly uncovered
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = (sys.argv[1] if len(sys.argv) > 1 else
              os.path.join(here, '..', 'src', 'app', 'quil.ico'))
    sizes = [32, 16]
    images = [image_data(size) for size in sizes]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b''
    for size, data in zip(sizes, images):
        entries += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data),
                               offset)
        offset += len(data)
    with open(output, 'wb') as f:
        f.write(directory + entries + b''.join(images))


if __name__ == '__main__':
    main()
