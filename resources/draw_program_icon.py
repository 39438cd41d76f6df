#!/usr/bin/env python3
"""Draws the program's icon (icon 101): the package box on a round blue badge, as a Windows .ico file
with 32 x 32 and 16 x 16 images of 32 bits per pixel.
Usage: draw_program_icon.py OUTPUT.ico"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_package_picture import SIDE, colour as box_colour  # noqa: E402

BADGE = (38, 92, 168, 255)
RIM = (22, 58, 112, 255)


def pixel32(x, y):
    """The box over the badge: a circle filling the square, edged one pixel darker."""
    box = box_colour(x, y)
    if box[3]:
        return box
    distance = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
    if distance <= 14.5:
        return BADGE
    if distance <= 15.5:
        return RIM
    return (0, 0, 0, 0)


def image(side):
    """The side x side picture, rows top to bottom; 16 x 16 averages 2 x 2 blocks of the large one."""
    step = SIDE // side
    rows = []
    for y in range(side):
        row = []
        for x in range(side):
            block = [pixel32(x * step + i, y * step + j) for j in range(step) for i in range(step)]
            alpha = sum(p[3] for p in block)
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            rgb = tuple(sum(p[c] * p[3] for p in block) // alpha for c in range(3))
            row.append(rgb + (alpha // len(block),))
        rows.append(row)
    return rows


def dib(side):
    """A device-independent bitmap of the icon: header, BGRA rows bottom up, then the AND mask."""
    rows = image(side)
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    mask_stride = ((side + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colours + mask


def ico(sides):
    images = [dib(side) for side in sides]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, data in zip(sides, images):
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(ico([32, 16]))
