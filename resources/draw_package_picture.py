#!/usr/bin/env python3
"""Draws the default package picture (PNG resource 500): a 32 x 32 RGBA cardboard box with a blue label.
Usage: draw_package_picture.py OUTPUT.png"""
import struct
import sys
import zlib

SIDE = 32
CLEAR = (0, 0, 0, 0)
EDGE = (120, 78, 38, 255)
TOP = (222, 170, 104, 255)
FRONT = (196, 140, 74, 255)
SIDE_FACE = (160, 108, 52, 255)
TAPE = (236, 208, 150, 255)
LABEL = (52, 104, 178, 255)


def colour(x, y):
    """The box in a simple three-quarter view: a lid, a front and a right side, each edged."""
    if x < 3 or x > 28 or y < 4 or y > 28:
        return CLEAR
    if y < 11:  # the lid, slanting up to the right
        if x < 3 + (11 - y) - 1 or y == 4 or x == 28:
            return CLEAR if x < 3 + (11 - y) - 1 else EDGE
        return TAPE if 13 <= x <= 16 else TOP
    if y == 11 or y == 28 or x == 3 or x == 28 or x == 22:
        return EDGE
    if x > 22:
        return SIDE_FACE
    if 7 <= x <= 17 and 17 <= y <= 22:
        return LABEL
    return TAPE if 11 <= x <= 14 and y < 16 else FRONT


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    rows = b"".join(b"\0" + bytes(c for x in range(SIDE) for c in colour(x, y)) for y in range(SIDE))
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png())
