#!/usr/bin/env python3
"""Draws the pictures of the view toolkit into a folder and writes the resource script that names them.

Usage: make_view_bitmaps.py OUTPUT_FOLDER

- bitmaps 1000-1011: the large spinner (24 x 24), 12 frames; 1012-1023: the small spinner (16 x 16);
- bitmaps 1140-1173: the circular progress ring for 0 to 100 % (24 x 24), 34 frames;
- bitmaps 1024-1057: the ring's endless animation while progress cannot be measured, 34 frames;
- bitmaps 1060-1062: the ring's overlays (Control held, state 2, state 1), 12 x 12.
"""
import math
import os
import struct
import sys

WHITE = (255, 255, 255)
SPOKE = (104, 104, 104)
TRACK = (215, 215, 215)
RING = (121, 138, 167)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def write_bmp(path, width, height, pixel):
    """A 24-bit bottom-up BMP; pixel(x, y) gives (r, g, b) with y = 0 at the top."""
    row_bytes = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - width * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def coverage(x, y, inside, samples=4):
    """Fraction of the pixel (x, y) for which inside(px, py) holds, by supersampling."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def spinner(size, frame):
    """Twelve spokes; the spoke of the frame is darkest, the ones before it fade out."""
    c = size / 2.0
    inner, outer, half_width = size * 0.22, size * 0.46, size * 0.055

    def shade(px, py):
        dx, dy = px - c, py - c
        r = math.hypot(dx, dy)
        if r < inner or r > outer:
            return None
        angle = (math.degrees(math.atan2(dx, -dy)) + 360.0) % 360.0
        spoke = int(round(angle / 30.0)) % 12
        off = math.radians(angle - spoke * 30.0)
        if abs(r * math.sin(off)) > half_width:
            return None
        age = (frame - spoke) % 12
        return 1.0 - age / 12.0 * 0.85

    def pixel(x, y):
        best = 0.0
        for i in range(4):
            for j in range(4):
                s = shade(x + (i + 0.5) / 4, y + (j + 0.5) / 4)
                if s is not None:
                    best += s / 16.0
        return mix(WHITE, SPOKE, min(best, 1.0))

    return pixel


def ring(size, start_deg, sweep_deg):
    """A grey track with a coloured arc from start_deg (0 at the top, clockwise) over sweep_deg."""
    c = size / 2.0
    inner, outer = size * 0.30, size * 0.46

    def on_track(px, py):
        r = math.hypot(px - c, py - c)
        return inner <= r <= outer

    def on_arc(px, py):
        if not on_track(px, py) or sweep_deg <= 0:
            return False
        angle = (math.degrees(math.atan2(px - c, -(py - c))) - start_deg) % 360.0
        return angle <= sweep_deg or sweep_deg >= 360.0

    def pixel(x, y):
        track = coverage(x, y, on_track)
        arc = coverage(x, y, on_arc)
        colour = mix(WHITE, TRACK, track)
        return mix(colour, RING, arc)

    return pixel


def overlay(kind):
    """12 x 12 marks drawn over the ring: a cross, two pause bars or a tick."""
    def inside(px, py):
        if kind == "cross":
            return abs(px - py) < 1.2 or abs(px + py - 12) < 1.2
        if kind == "pause":
            return 2.5 <= py <= 9.5 and (3 <= px <= 5 or 7 <= px <= 9)
        # tick: two strokes
        return (abs((py - 6) - (px - 2)) < 1.2 and 2 <= px <= 5) or (abs((py - 9) + (px - 5)) < 1.2 and 5 <= px <= 11)

    def pixel(x, y):
        return mix(WHITE, SPOKE, coverage(x, y, inside))

    return pixel


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["// Made by make_view_bitmaps.py: the pictures of the view toolkit.\n"]
    for frame in range(12):
        for base, size in ((1000, 24), (1012, 16)):
            name = "spinner_%d_%02d.bmp" % (size, frame)
            write_bmp(os.path.join(out, name), size, size, spinner(size, frame))
            lines.append('%d BITMAP "%s"\n' % (base + frame, os.path.join(out, name)))
    for frame in range(34):
        name = "ring_%02d.bmp" % frame
        write_bmp(os.path.join(out, name), 24, 24, ring(24, 0.0, 360.0 * frame / 33.0))
        lines.append('%d BITMAP "%s"\n' % (1140 + frame, os.path.join(out, name)))
        name = "ring_spin_%02d.bmp" % frame
        write_bmp(os.path.join(out, name), 24, 24, ring(24, 360.0 * frame / 34.0, 90.0))
        lines.append('%d BITMAP "%s"\n' % (1024 + frame, os.path.join(out, name)))
    for ident, kind in ((1060, "cross"), (1061, "pause"), (1062, "tick")):
        name = "overlay_%s.bmp" % kind
        write_bmp(os.path.join(out, name), 12, 12, overlay(kind))
        lines.append('%d BITMAP "%s"\n' % (ident, os.path.join(out, name)))
    with open(os.path.join(out, "view_bitmaps.rc"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
