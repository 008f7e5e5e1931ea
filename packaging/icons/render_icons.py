#!/usr/bin/env python3
"""Renders the quorvane icon into a freedesktop hicolor tree: PNG images of 16 to 512 pixels and
a scalable SVG. The pixels come from the same drawing as the Windows icon (make_icon.py beside
the Windows resources), so both platforms show one mark. Standard library only.

    python3 render_icons.py <make_icon.py> <icon name> <output folder>

writes <output folder>/hicolor/<n>x<n>/apps/<icon name>.png and
<output folder>/hicolor/scalable/apps/<icon name>.svg.
"""
import importlib.util
import math
import os
import sys

SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def load_drawing(path):
    spec = importlib.util.spec_from_file_location("make_icon", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def svg(drawing):
    """The drawing of make_icon.py in SVG terms, on the unit square: the rounded square with its
    diagonal gradient, the ring (radii 0.17 to 0.27 around 0.47, 0.47) and the tail (a bar of
    half-width 0.05 along the diagonal from -0.02 to 0.17 past 0.60, 0.60)."""
    def colour(rgb):
        return "#%02x%02x%02x" % rgb

    diagonal = 1 / math.sqrt(2)
    corners = []
    for along, across in ((-0.02, -0.05), (0.17, -0.05), (0.17, 0.05), (-0.02, 0.05)):
        x = 0.60 + (along + across) * diagonal
        y = 0.60 + (along - across) * diagonal
        corners.append("%.4f,%.4f" % (x, y))
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 1 1">\n'
        '  <defs>\n'
        '    <linearGradient id="fill" x1="0" y1="0" x2="1" y2="1" gradientUnits="userSpaceOnUse">\n'
        '      <stop offset="0" stop-color="%s"/>\n'
        '      <stop offset="1" stop-color="%s"/>\n'
        '    </linearGradient>\n'
        '  </defs>\n'
        '  <rect width="1" height="1" rx="0.22" ry="0.22" fill="url(#fill)"/>\n'
        '  <circle cx="0.47" cy="0.47" r="0.22" fill="none" stroke="#ffffff" stroke-width="0.10"/>\n'
        '  <polygon points="%s" fill="#ffffff"/>\n'
        '</svg>\n'
    ) % (colour(drawing.TOP), colour(drawing.BOTTOM), " ".join(corners))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "w" if isinstance(data, str) else "wb"
    with open(path, mode) as f:
        f.write(data)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    drawing_path, name, output = sys.argv[1:]
    drawing = load_drawing(drawing_path)
    hicolor = os.path.join(output, "hicolor")
    for size in SIZES:
        write(os.path.join(hicolor, "%dx%d" % (size, size), "apps", name + ".png"),
              drawing.render(size))
    write(os.path.join(hicolor, "scalable", "apps", name + ".svg"), svg(drawing))


if __name__ == "__main__":
    main()
