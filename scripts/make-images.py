#!/usr/bin/env python3
"""Draws the app's small interface images into resources/images/ as PNG files.

Run again after changing a drawing; the files are committed so that a build needs no Python.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) sampled at the pixel centre."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(bytes(pixel(x + 0.5, y + 0.5)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(OUT, name + ".png"), "wb") as f:
        f.write(png)


def supersample(shape, n=4):
    """Coverage of shape(x, y) -> bool over an n x n grid inside the pixel."""
    def coverage(cx, cy):
        hits = 0
        for i in range(n):
            for j in range(n):
                if shape(cx - 0.5 + (i + 0.5) / n, cy - 0.5 + (j + 0.5) / n):
                    hits += 1
        return hits / (n * n)
    return coverage


def menu():
    # Three bars, the side menu's button.
    def shape(x, y):
        return 3 <= x <= 19 and any(top <= y <= top + 2 for top in (5, 10, 15))
    cov = supersample(shape)
    write_png("menu", 22, 22, lambda x, y: (0, 0, 0, round(255 * cov(x, y))))


def gear():
    # A wheel with eight teeth and a hole.
    def shape(x, y):
        dx, dy = x - 11, y - 11
        r = math.hypot(dx, dy)
        a = math.atan2(dy, dx)
        outer = 10 if math.cos(8 * a) > 0.3 else 7.5
        return 3.5 <= r <= outer
    cov = supersample(shape)
    write_png("gear", 22, 22, lambda x, y: (0, 0, 0, round(255 * cov(x, y))))


def button(name, fill, border):
    # A rounded rectangle, stretchable between 18-point caps.
    size, radius = 37, 6

    def inside(x, y, inset):
        lo, hi = inset, size - inset
        if not (lo <= x <= hi and lo <= y <= hi):
            return False
        r = radius - inset
        cx = min(max(x, lo + r), hi - r)
        cy = min(max(y, lo + r), hi - r)
        return math.hypot(x - cx, y - cy) <= r
    outer = supersample(lambda x, y: inside(x, y, 0))
    inner = supersample(lambda x, y: inside(x, y, 1))

    def pixel(x, y):
        o, i = outer(x, y), inner(x, y)
        if o == 0:
            return (0, 0, 0, 0)
        colour = fill if i >= 1 else border
        return (*colour, round(255 * o))
    write_png(name, size, size, pixel)


def lightning():
    # A white bolt, the flash control's sign: a slanted polygon from the top right to the bottom left.
    points = [(8, 0), (1, 11), (5.5, 11), (3, 20), (11, 8), (6.5, 8), (10, 0)]

    def shape(x, y):
        inside = False
        for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                inside = not inside
        return inside
    cov = supersample(shape)
    write_png("lightning", 12, 20, lambda x, y: (255, 255, 255, round(255 * cov(x, y))))


def camera():
    # A camera body with its viewfinder bump and a ring for the lens, the scan button's left half.
    def shape(x, y):
        body = 1 <= x <= 25 and 5 <= y <= 19
        bump = 8 <= x <= 16 and 2 <= y <= 5
        r = math.hypot(x - 13, y - 12)
        lens_hole = r < 5.5 and not (r < 3.5)
        return (body or bump) and not lens_hole
    cov = supersample(shape)
    write_png("camera", 26, 20, lambda x, y: (0, 0, 0, round(255 * cov(x, y))))


def library():
    # Two stacked pictures with a mountain and a sun, the scan button's right half.
    def shape(x, y):
        back = (4 <= x <= 25 and 1 <= y <= 3) or (23 <= x <= 25 and 1 <= y <= 15)
        frame = 1 <= x <= 21 and 5 <= y <= 19
        inside = 3 <= x <= 19 and 7 <= y <= 17
        mountain = inside and y >= 17 - (7 - abs(x - 10)) * 1.2
        sun = math.hypot(x - 16, y - 10) <= 1.8
        return back or (frame and not inside) or mountain or sun
    cov = supersample(shape)
    write_png("library", 26, 20, lambda x, y: (0, 0, 0, round(255 * cov(x, y))))


def segment_distance(px, py, ax, ay, bx, by):
    """Distance from the point to the segment a-b."""
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - ax - t * vx, py - ay - t * vy)


def white(name, width, height, shape):
    cov = supersample(shape)
    write_png(name, width, height, lambda x, y: (255, 255, 255, round(255 * cov(x, y))))


def back_caret():
    # A chevron pointing left, the page viewer's way back.
    def shape(x, y):
        return min(segment_distance(x, y, 10, 2, 2, 10), segment_distance(x, y, 2, 10, 10, 18)) <= 1.5
    white("back-caret", 12, 20, shape)


def enhancement():
    # A wand with a four-pointed star at its tip.
    def shape(x, y):
        wand = segment_distance(x, y, 3, 19, 13, 9) <= 1.4
        dx, dy = abs(x - 16), abs(y - 6)
        star = (dx <= 1 and dy <= 5) or (dy <= 1 and dx <= 5) or dx + dy <= 2.5
        return wand or star
    white("enhancement", 22, 22, shape)


def share():
    # A tray with an arrow rising out of it.
    def shape(x, y):
        tray = (3 <= x <= 19 and 19 <= y <= 20.5) or ((3 <= x <= 4.5 or 17.5 <= x <= 19) and 10 <= y <= 20.5)
        shaft = 10.2 <= x <= 11.8 and 3 <= y <= 15
        head = min(segment_distance(x, y, 11, 2, 6.5, 6.5), segment_distance(x, y, 11, 2, 15.5, 6.5)) <= 0.9
        return tray or shaft or head
    white("share", 22, 22, shape)


def rotate(name, clockwise):
    # Three quarters of a ring with an arrowhead at its open end.
    def shape(x, y):
        if clockwise:
            x = 22 - x
        dx, dy = x - 11, y - 12
        r = math.hypot(dx, dy)
        a = math.degrees(math.atan2(dy, dx)) % 360
        ring = 5.5 <= r <= 7.5 and not (225 <= a <= 315)
        tip_x, tip_y = 11 - 6.5 * math.cos(math.radians(45)), 12 - 6.5 * math.sin(math.radians(45))
        head = (abs(x - tip_x) + abs(y - tip_y) <= 3.5) and y <= tip_y + 1
        return ring or head
    white(name, 22, 22, shape)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    menu()
    gear()
    button("greyButton", (235, 235, 235), (160, 160, 160))
    button("greyButtonHighlight", (200, 200, 200), (140, 140, 140))
    button("blackButton", (40, 40, 40), (10, 10, 10))
    button("blackButtonHighlight", (80, 80, 80), (10, 10, 10))
    lightning()
    camera()
    library()
    back_caret()
    enhancement()
    share()
    rotate("rotate-left", False)
    rotate("rotate-right", True)
