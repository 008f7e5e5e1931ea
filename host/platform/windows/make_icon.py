#!/usr/bin/env python3
"""Draws the quorvane icon (a blue rounded square with a white ring and tail) and writes it as a
Windows .ico with PNG images of 16, 24, 32, 48, 64 and 256 pixels. Standard library only.

    python3 make_icon.py quorvane.ico
"""
import math
import struct
import sys
import zlib

TOP = (0x5B, 0x8C, 0xFF)     # gradient start, top left
BOTTOM = (0x2A, 0x56, 0xE0)  # gradient end, bottom right
SAMPLES = 4                  # supersampling per axis


def rounded_square(x, y, radius):
    """Inside test for the unit square with rounded corners."""
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring(x, y):
    """The white mark: a ring with a short tail to the lower right."""
    dx, dy = x - 0.47, y - 0.47
    r = math.hypot(dx, dy)
    if 0.17 <= r <= 0.27:
        return True
    # Tail: a thick segment from the ring towards the lower right corner.
    px, py = x - 0.60, y - 0.60
    along = (px + py) / math.sqrt(2)
    across = abs(px - py) / math.sqrt(2)
    return -0.02 <= along <= 0.17 and across <= 0.05


def render(size):
    pixels = bytearray()
    for j in range(size):
        pixels.append(0)  # PNG filter: none
        for i in range(size):
            coverage = white = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = (i + (si + 0.5) / SAMPLES) / size
                    y = (j + (sj + 0.5) / SAMPLES) / size
                    if rounded_square(x, y, 0.22):
                        coverage += 1
                        if ring(x, y):
                            white += 1
            total = SAMPLES * SAMPLES
            if coverage == 0:
                pixels += bytes((0, 0, 0, 0))
                continue
            t = ((i + 0.5) / size + (j + 0.5) / size) / 2
            base = [TOP[k] + (BOTTOM[k] - TOP[k]) * t for k in range(3)]
            w = white / coverage
            rgb = [round(base[k] * (1 - w) + 255 * w) for k in range(3)]
            pixels += bytes((*rgb, round(255 * coverage / total)))
    return png(size, bytes(pixels))


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return out + data


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "quorvane.ico"
    sizes = (16, 24, 32, 48, 64, 256)
    with open(target, "wb") as f:
        f.write(ico([(s, render(s)) for s in sizes]))
