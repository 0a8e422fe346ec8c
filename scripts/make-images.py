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


def rounded_square(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return 0 <= x <= size and 0 <= y <= size and math.hypot(x - cx, y - cy) <= radius


def ring(x, y, cx, cy, r, width):
    return abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def outline(x, y, x0, y0, x1, y1, width=1.6):
    inside = x0 <= x <= x1 and y0 <= y <= y1
    hole = x0 + width < x < x1 - width and y0 + width < y < y1 - width
    return inside and not hole


def cloud(x, y, dx=0.0, dy=0.0):
    x, y = x - dx, y - dy
    return (math.hypot(x - 11, y - 17) <= 5 or math.hypot(x - 17, y - 14) <= 6.5 or math.hypot(x - 22, y - 18) <= 4
            or (11 <= x <= 22 and 17 <= y <= 22))


def arrow(x, y, cx, top, bottom, up=True):
    shaft = abs(x - cx) <= 1.1 and min(top, bottom) <= y <= max(top, bottom)
    tip = top if up else bottom
    sign = 1 if up else -1
    head = min(segment_distance(x, y, cx, tip, cx - 4, tip + 4 * sign),
               segment_distance(x, y, cx, tip, cx + 4, tip + 4 * sign)) <= 1.1
    return shaft or head


# The export plug-ins' icons: a rounded tile in the plug-in's colour with a white sign of our own.
PLUGIN_GLYPHS = {
    "export-email": ((70, 130, 200), lambda x, y: outline(x, y, 5, 8, 25, 22)
                     or min(segment_distance(x, y, 5.5, 8.5, 15, 16), segment_distance(x, y, 24.5, 8.5, 15, 16)) <= 0.9),
    "export-print": ((90, 90, 100), lambda x, y: outline(x, y, 9, 4, 21, 11) or (4 <= x <= 26 and 11 <= y <= 20)
                     and not (9 < x < 21 and 17 < y) or outline(x, y, 9, 17, 21, 26)),
    "export-open-in": ((60, 150, 120), lambda x, y: (outline(x, y, 5, 9, 21, 25) and not (x > 13 and y < 17))
                       or segment_distance(x, y, 13, 17, 24, 6) <= 1.1
                       or (17 <= x <= 25 and 5 <= y <= 6.6) or (23.4 <= x <= 25 and 5 <= y <= 13)),
    "export-cloud-drive": ((80, 160, 230), lambda x, y: cloud(x, y, 0, -1)),
    "export-facebook": ((60, 90, 160), lambda x, y: math.hypot(x - 11, y - 10) <= 3.5 or math.hypot(x - 20, y - 11) <= 3
                        or (math.hypot(x - 11, y - 24) <= 8 and y <= 24) or (math.hypot(x - 20, y - 23) <= 6 and y <= 23)),
    "export-twitter": ((70, 170, 230), lambda x, y: (math.hypot((x - 15) / 1.25, y - 13) <= 8)
                       or segment_distance(x, y, 10, 18, 7, 25) <= 1.5),
    "export-fax": ((200, 120, 40), lambda x, y: outline(x, y, 7, 4, 23, 26)
                   or (10 <= x <= 20 and any(abs(y - line) <= 0.7 for line in (10, 14, 18, 22)))),
    "export-camera-roll": ((230, 160, 40), lambda x, y: outline(x, y, 4, 6, 26, 24)
                           or (6 <= x <= 24 and 8 <= y <= 22 and y >= 22 - (9 - abs(x - 12)) * 1.1)
                           or math.hypot(x - 20, y - 11) <= 2),
    "export-dropbox": ((40, 110, 220), lambda x, y: outline(x, y, 6, 13, 24, 25)
                       or segment_distance(x, y, 6, 13, 2, 7) <= 0.9 or segment_distance(x, y, 24, 13, 28, 7) <= 0.9),
    "export-box": ((30, 120, 200), lambda x, y: outline(x, y, 6, 6, 24, 24, 3) or (12 <= x <= 18 and 12 <= y <= 18)),
    "export-google-drive": ((50, 160, 90), lambda x, y: (5 <= x <= 25 and 10 <= y <= 24) or (5 <= x <= 13 and 7 <= y <= 10)),
    "export-evernote": ((60, 170, 60), lambda x, y: ((7 <= x <= 23 and 4 <= y <= 26 and (x - 7) + (y - 4) >= 7)
                                                     and not (10 <= x <= 20 and any(abs(y - line) <= 0.7 for line in (14, 18, 22))))
                        or (7 <= x <= 13 and 4 <= y <= 11 and (x - 7) + (y - 4) <= 7 and (x >= 12 or y >= 10))),
    "export-expensify": ((20, 130, 110), lambda x, y: (8 <= x <= 22 and 4 <= y <= 23 + abs(((x - 8) % 4) - 2))
                         and not (11 <= x <= 19 and any(abs(y - line) <= 0.7 for line in (9, 13, 17)))),
    "export-onenote": ((130, 60, 160), lambda x, y: outline(x, y, 8, 4, 24, 26) or (8 <= x <= 11 and 4 <= y <= 26)
                       or (24 <= x <= 27 and any(abs(y - tab) <= 1.5 for tab in (9, 15, 21)))),
    "export-onedrive": ((20, 100, 190), lambda x, y: cloud(x, y, 0, 0) and not arrow(x, y, 16, 12, 21)),
    "export-webdav": ((110, 110, 140), lambda x, y: ring(x, y, 15, 15, 10, 1.6) or abs(y - 15) <= 0.8 and abs(x - 15) <= 10
                      or abs(math.hypot((x - 15) * 2.2, y - 15) - 10) <= 1.2),
    "export-ftp": ((120, 90, 60), lambda x, y: arrow(x, y, 10, 5, 25, True) or arrow(x, y, 20, 5, 25, False)),
}


def plugin_icon(name, colour, glyph):
    size = 30
    tile = supersample(lambda x, y: rounded_square(x, y, size, 6))
    sign = supersample(glyph)

    def pixel(x, y):
        t = tile(x, y)
        if t == 0:
            return (0, 0, 0, 0)
        g = sign(x, y)
        mixed = tuple(round(c * (1 - g) + 255 * g) for c in colour)
        return (*mixed, round(255 * t))
    write_png(name, size, size, pixel)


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
    for icon, (colour, glyph) in PLUGIN_GLYPHS.items():
        plugin_icon(icon, colour, glyph)
