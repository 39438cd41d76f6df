#!/usr/bin/env python3
"""Writes the PNG pictures of the picture tests into the folder given as the only argument."""
import os
import struct
import sys
import zlib


def pixel(x, y):
    return ((x * 7) & 255, (y * 11) & 255, (x * y) & 255, (x + y * 3) & 255)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def sample_bytes(values, depth):
    if depth == 16:
        # High byte is the value, low byte noise that stripping must drop.
        return b"".join(struct.pack(">H", v * 256 + 0x5A) for v in values)
    return bytes(values)


def scanline(y, xs, channels, depth, color_type):
    out = bytearray(b"\0")
    for x in xs:
        r, g, b, a = pixel(x, y)
        if color_type == 6:
            out += sample_bytes((r, g, b, a), depth)
        elif color_type == 2:
            out += sample_bytes((r, g, b), depth)
        elif color_type == 0:
            out += sample_bytes((r,), depth)
        elif color_type == 3:
            out.append((x + y) % 4)
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(width, height, color_type=6, depth=8, interlace=0, raw=None):
    channels = {0: 1, 2: 3, 3: 1, 6: 4}[color_type]
    if raw is None:
        rows = bytearray()
        if interlace:
            for x0, y0, dx, dy in ADAM7:
                xs = list(range(x0, width, dx))
                if not xs:
                    continue
                for y in range(y0, height, dy):
                    rows += scanline(y, xs, channels, depth, color_type)
        else:
            for y in range(height):
                rows += scanline(y, range(width), channels, depth, color_type)
        raw = bytes(rows)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace))
    if color_type == 3:
        data += chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9]))
    data += chunk(b"IDAT", zlib.compress(raw))
    data += chunk(b"IEND", b"")
    return data


def big_text_chunk(size, declared):
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0))
    data = head + struct.pack(">I", declared) + b"tEXt" + b"Comment\0"
    return data + b"x" * (size - len(data))


def main():
    folder = sys.argv[1]
    rgba32 = png(32, 32)
    pictures = {
        "rgba32.png": rgba32,
        "rgb16.png": png(16, 16, color_type=2),
        "rgb30.png": png(30, 30, color_type=2),
        "rgba16bit.png": png(16, 16, depth=16),
        "rgb16bit.png": png(16, 16, color_type=2, depth=16),
        "interlaced.png": png(16, 16, interlace=1),
        "palette.png": png(16, 16, color_type=3),
        "gray.png": png(16, 16, color_type=0),
        "icon64.png": png(64, 64),
        "empty.png": b"",
        "truncated.png": rgba32[: len(rgba32) // 2],
        "signature.png": rgba32[:8],
        # A tiny file whose header claims 65536 x 65536 pixels.
        "huge.png": png(65536, 65536, raw=b"\0"),
        "wide.png": png(8192, 1, raw=b"\0"),
        # 684 bytes whose tEXt chunk, after the header, says it holds 536,870,956 bytes.
        "bigtext.png": big_text_chunk(684, 536870956),
    }
    for name, data in pictures.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
