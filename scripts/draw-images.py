#!/usr/bin/env python3
"""Draws the client's built-in images into resources/IPNG/<number>.png.

Plain Python (zlib only): shapes and a small 5x7 pixel font. Run it again after
changing a picture here; the PNGs are committed.
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "IPNG")

FONT = {
    "A": "01110 10001 10001 11111 10001 10001 10001", "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110", "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111", "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01110 10001 10000 10111 10001 10001 01111", "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110", "J": "00111 00010 00010 00010 00010 10010 01100",
    "K": "10001 10010 10100 11000 10100 10010 10001", "L": "10000 10000 10000 10000 10000 10000 11111",
    "M": "10001 11011 10101 10101 10001 10001 10001", "N": "10001 10001 11001 10101 10011 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110", "P": "11110 10001 10001 11110 10000 10000 10000",
    "Q": "01110 10001 10001 10001 10101 10010 01101", "R": "11110 10001 10001 11110 10100 10010 10001",
    "S": "01111 10000 10000 01110 00001 00001 11110", "T": "11111 00100 00100 00100 00100 00100 00100",
    "U": "10001 10001 10001 10001 10001 10001 01110", "V": "10001 10001 10001 10001 10001 01010 00100",
    "W": "10001 10001 10001 10101 10101 10101 01010", "X": "10001 10001 01010 00100 01010 10001 10001",
    "Y": "10001 10001 01010 00100 00100 00100 00100", "Z": "11111 00001 00010 00100 01000 10000 11111",
    "0": "01110 10001 10011 10101 11001 10001 01110", "1": "00100 01100 00100 00100 00100 00100 01110",
    "2": "01110 10001 00001 00010 00100 01000 11111", "3": "11111 00010 00100 00010 00001 10001 01110",
    "4": "00010 00110 01010 10010 11111 00010 00010", "5": "11111 10000 11110 00001 00001 10001 01110",
    "6": "00110 01000 10000 11110 10001 10001 01110", "7": "11111 00001 00010 00100 01000 01000 01000",
    "8": "01110 10001 10001 01110 10001 10001 01110", "9": "01110 10001 10001 01111 00001 00010 01100",
    " ": "00000 00000 00000 00000 00000 00000 00000", ".": "00000 00000 00000 00000 00000 01100 01100",
    ",": "00000 00000 00000 00000 01100 00100 01000", "-": "00000 00000 00000 11111 00000 00000 00000",
    ":": "00000 01100 01100 00000 01100 01100 00000", "/": "00001 00010 00010 00100 01000 01000 10000",
    "&": "01100 10010 10100 01000 10101 10010 01101", "+": "00000 00100 00100 11111 00100 00100 00000",
}


class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.px = [list(fill) for _ in range(width * height)]

    def blend(self, x, y, colour):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return
        r, g, b, a = colour
        p = self.px[y * self.width + x]
        if a == 255 or p[3] == 0:
            p[:] = [r, g, b, a]
            return
        out_a = a + p[3] * (255 - a) // 255
        for i, c in enumerate((r, g, b)):
            p[i] = (c * a + p[i] * p[3] * (255 - a) // 255) // max(out_a, 1)
        p[3] = out_a

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.blend(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour, width=1):
        self.rect(x0, y0, x1, y0 + width, colour)
        self.rect(x0, y1 - width, x1, y1, colour)
        self.rect(x0, y0, x0 + width, y1, colour)
        self.rect(x1 - width, y0, x1, y1, colour)

    def triangle(self, points, colour):
        (ax, ay), (bx, by), (cx, cy) = points
        def side(px, py, qx, qy, rx, ry):
            return (px - rx) * (qy - ry) - (qx - rx) * (py - ry)
        for y in range(min(ay, by, cy), max(ay, by, cy) + 1):
            for x in range(min(ax, bx, cx), max(ax, bx, cx) + 1):
                d1 = side(x + 0.5, y + 0.5, ax, ay, bx, by)
                d2 = side(x + 0.5, y + 0.5, bx, by, cx, cy)
                d3 = side(x + 0.5, y + 0.5, cx, cy, ax, ay)
                if not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0)):
                    self.blend(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i // steps
            y = y0 + (y1 - y0) * i // steps
            self.rect(x - width // 2, y - width // 2, x - width // 2 + width, y - width // 2 + width, colour)

    def text(self, x, y, words, colour, scale=1):
        for ch in words.upper():
            rows = FONT.get(ch, FONT[" "]).split()
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + rx * scale, y + ry * scale, x + (rx + 1) * scale, y + (ry + 1) * scale, colour)
            x += 6 * scale

    def centred_text(self, y, words, colour, scale=1):
        self.text((self.width - (len(words) * 6 - 1) * scale) // 2, y, words, colour, scale)

    def save(self, number):
        raw = b"".join(b"\x00" + bytes(v for p in self.px[y * self.width:(y + 1) * self.width] for v in p)
                       for y in range(self.height))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(os.path.join(OUT, "%d.png" % number), "wb") as f:
            f.write(data)


BLUE = (40, 110, 220, 255)
ORANGE = (240, 140, 20, 255)
DARK = (50, 55, 65, 255)
TEAL = (20, 130, 140, 255)


def placeholder():
    c = Canvas(32, 32, (235, 235, 235, 255))
    c.frame(0, 0, 32, 32, (150, 150, 150, 255))
    c.line(6, 6, 25, 25, (200, 40, 40, 255), 2)
    c.line(25, 6, 6, 25, (200, 40, 40, 255), 2)
    c.save(8000)


def server_icon():
    c = Canvas(48, 48)
    for top in (6, 20, 34):
        c.rect(6, top, 42, top + 11, DARK)
        c.rect(9, top + 4, 30, top + 6, (120, 125, 135, 255))
        c.rect(35, top + 4, 38, top + 7, (60, 200, 90, 255))
    c.save(8001)


def corners():
    for number, colour in ((8110, BLUE), (8111, ORANGE), (8112, BLUE), (8113, ORANGE),
                           (8114, BLUE), (8115, ORANGE), (8116, BLUE), (8117, ORANGE)):
        c = Canvas(8, 8)
        left = (number - 8110) // 2 in (0, 2)
        top = (number - 8110) // 2 in (0, 1)
        c.rect(0, 0 if top else 6, 8, 2 if top else 8, colour)
        c.rect(0 if left else 6, 0, 2 if left else 8, 8, colour)
        c.save(number)


def z_handles():
    for base, kind in ((8120, "up"), (8122, "down"), (8124, "top"), (8126, "bottom")):
        for number, colour in ((base, BLUE), (base + 1, ORANGE)):
            c = Canvas(12, 12, (255, 255, 255, 230))
            c.frame(0, 0, 12, 12, colour)
            if kind in ("up", "top"):
                c.triangle(((6, 3), (2, 9), (10, 9)), colour)
                if kind == "top":
                    c.rect(2, 2, 10, 3, colour)
            else:
                c.triangle(((2, 3), (10, 3), (6, 9)), colour)
                if kind == "bottom":
                    c.rect(2, 9, 10, 10, colour)
            c.save(number)


def width_handle():
    for number, colour in ((8130, BLUE), (8131, ORANGE)):
        c = Canvas(14, 8, (255, 255, 255, 230))
        c.frame(0, 0, 14, 8, colour)
        c.rect(4, 3, 10, 5, colour)
        c.triangle(((1, 4), (5, 1), (5, 7)), colour)
        c.triangle(((13, 4), (9, 1), (9, 7)), colour)
        c.save(number)


def house(c, cx, top, size, colour):
    c.triangle(((cx, top), (cx - size, top + size), (cx + size, top + size)), colour)
    c.rect(cx - size * 3 // 4, top + size, cx + size * 3 // 4, top + size * 2, colour)
    c.rect(cx - size // 5, top + size * 3 // 2, cx + size // 5, top + size * 2, (255, 255, 255, 255))


WIDTH = 360


def logo():
    c = Canvas(WIDTH, 200, (255, 255, 255, 255))
    house(c, WIDTH // 2, 24, 40, TEAL)
    c.centred_text(122, "ORVANE", DARK, 5)
    c.centred_text(170, "HOME AUTOMATION CLIENT", (110, 115, 125, 255), 2)
    c.save(8050)


CREDITS = [
    ("ORVANE", 3), ("", 1), ("HOME AUTOMATION CLIENT", 2), ("FOR LINUX", 2), ("", 1), ("", 1),
    ("BUILT WITH", 2), ("", 1), ("QT 6 WIDGETS", 1), ("LIBPNG AND ZLIB", 1), ("EXPAT", 1), ("BOOST", 1),
    ("ESPEAK-NG", 1), ("LIBSECRET", 1), ("", 1), ("", 1), ("TESTED WITH", 2), ("", 1), ("GOOGLETEST", 1),
    ("LIBFUZZER", 1), ("", 1), ("", 1), ("THANK YOU FOR", 2), ("AUTOMATING WITH US", 2),
]


def credits():
    height = sum(12 * max(s, 2) if w else 12 for w, s in CREDITS) + 60
    c = Canvas(WIDTH, height, (255, 255, 255, 255))
    y = 30
    for words, scale in CREDITS:
        if words:
            c.centred_text(y, words, DARK if scale > 1 else (90, 95, 105, 255), max(scale, 2))
        y += 12 * max(scale, 2) if words else 12
    c.save(8051)


def bands():
    for number, fade_down in ((8052, True), (8053, False)):
        c = Canvas(WIDTH, 30)
        for y in range(30):
            a = 255 - y * 255 // 29 if fade_down else y * 255 // 29
            c.rect(0, y, WIDTH, y + 1, (255, 255, 255, a))
        c.save(number)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    placeholder()
    server_icon()
    corners()
    z_handles()
    width_handle()
    logo()
    credits()
    bands()
