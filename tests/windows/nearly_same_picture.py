#!/usr/bin/env python3
"""Exits 0 when two pictures saved by scripts/x11-screenshot have the same size and differ in at
most LIMIT pixels (default 100): a text caret blinking between two shots is a few dozen, while a
page still being drawn or replaced differs in thousands.

    nearly_same_picture.py A.png B.png [LIMIT]
"""
import struct
import sys
import zlib


def rows(path):
    data = open(path, "rb").read()
    position, width, height, packed = 8, 0, 0, b""
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            packed += body
        position += 12 + length
    raw = zlib.decompress(packed)
    stride = 1 + 3 * width
    return width, [raw[row * stride:(row + 1) * stride] for row in range(height)]


def main():
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    try:
        width_a, rows_a = rows(sys.argv[1])
        width_b, rows_b = rows(sys.argv[2])
    except (OSError, zlib.error, struct.error):
        return 1
    if width_a != width_b or len(rows_a) != len(rows_b):
        return 1
    different = 0
    for row_a, row_b in zip(rows_a, rows_b):
        if row_a == row_b:
            continue
        for x in range(width_a):
            if row_a[1 + 3 * x:4 + 3 * x] != row_b[1 + 3 * x:4 + 3 * x]:
                different += 1
        if different > limit:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
