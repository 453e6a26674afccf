#!/usr/bin/env python3
"""Draws the client's built-in images into resources/IPNG/<number>.png and the
named ones (the device states of the Status column) into
resources/images/<name>.png.

Plain Python (zlib only): shapes and a small 5x7 pixel font. Run it again after
changing a picture here; the PNGs are committed.
"""
import math
import os
import struct
import zlib

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
OUT = os.path.join(RESOURCES, "IPNG")
NAMED = os.path.join(RESOURCES, "images")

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

    def fill(self, inside, colour, samples=4):
        """Paints where inside(x, y) holds (pixel units, y down); an edge
        pixel gets the share of its samples that fall inside."""
        r, g, b, a = colour
        step = 1.0 / samples
        for y in range(self.height):
            for x in range(self.width):
                n = sum(1 for sy in range(samples) for sx in range(samples)
                        if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step))
                if n:
                    self.blend(x, y, (r, g, b, a * n // (samples * samples)))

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
        self.write(os.path.join(OUT, "%d.png" % number))

    def save_named(self, name):
        self.write(os.path.join(NAMED, name + ".png"))

    def write(self, path):
        raw = b"".join(b"\x00" + bytes(v for p in self.px[y * self.width:(y + 1) * self.width] for v in p)
                       for y in range(self.height))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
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


# ---- the device states of the Status column: 16 x 16, drawn from shapes ----

GREY = (150, 154, 162, 255)
LIGHT = (235, 237, 240, 255)
GREEN = (46, 170, 80, 255)
RED = (215, 55, 45, 255)
YELLOW = (250, 200, 40, 255)
SKY = (70, 160, 235, 255)
WOOD = (160, 105, 60, 255)
WHITE = (255, 255, 255, 255)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def box(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + radius - x, 0, x - (x1 - radius))
        dy = max(y0 + radius - y, 0, y - (y1 - radius))
        return dx * dx + dy * dy <= radius * radius
    return inside


def segment(x0, y0, x1, y1, width):
    def inside(x, y):
        vx, vy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * vx + (y - y0) * vy) / float(vx * vx + vy * vy)))
        return (x - x0 - t * vx) ** 2 + (y - y0 - t * vy) ** 2 <= (width / 2.0) ** 2
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / float(by - ay):
                hit = not hit
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def clip(shape, keep):
    return lambda x, y: shape(x, y) and keep(x, y)


def state(name, *layers):
    c = Canvas(16, 16)
    for shape, colour in layers:
        c.fill(shape, colour)
    c.save_named(name)


def fan_blades(cx, cy, reach, size):
    blades = []
    for angle in (90, 210, 330):
        a = math.radians(angle)
        blades.append(disc(cx + reach * math.cos(a), cy - reach * math.sin(a), size))
    return union(disc(cx, cy, 1.8), *blades)


def droplet(cx, top, bottom, r):
    return union(disc(cx, bottom - r, r), polygon([(cx, top), (cx - r * 0.93, bottom - r * 1.3),
                                                    (cx + r * 0.93, bottom - r * 1.3)]))


def states():
    os.makedirs(NAMED, exist_ok=True)
    for name, pill, knob in (("Relay_Off", GREY, 5), ("Relay_On", GREEN, 11)):
        state("OVPNG_" + name, (box(1, 4, 15, 12, 4), pill), (disc(knob, 8, 2.8), WHITE))
    bulb = disc(8, 6.5, 5.5)
    base = box(5.5, 11, 10.5, 15, 1)
    state("OVPNG_Light_Off", (bulb, GREY), (disc(8, 6.5, 4.2), LIGHT), (base, DARK))
    state("OVPNG_Light_On", (bulb, (235, 160, 20, 255)), (disc(8, 6.5, 4.3), YELLOW), (base, DARK))
    body = box(2.5, 7.5, 13.5, 15, 1.5)
    keyhole = union(disc(8, 10.5, 1.3), box(7.4, 10.5, 8.6, 13.5))
    closed_shackle = union(clip(ring(8, 6.5, 4.5, 1.7), lambda x, y: y <= 6.5),
                           box(3.5, 6.5, 5.2, 8), box(10.8, 6.5, 12.5, 8))
    open_shackle = union(clip(ring(10, 4.5, 4.5, 1.7), lambda x, y: y <= 4.5), box(12.8, 4.5, 14.5, 8))
    state("OVPNG_Lock_Locked", (closed_shackle, DARK), (body, GREEN), (keyhole, WHITE))
    state("OVPNG_Lock_Unlocked", (open_shackle, DARK), (body, (235, 140, 20, 255)), (keyhole, WHITE))
    door_frame = box(2.5, 0.5, 13.5, 15.5, 0.5)
    state("OVPNG_OpenClosed_Close", (door_frame, DARK), (box(4, 2, 12, 15.5), WOOD), (disc(10.3, 8.8, 1), YELLOW))
    state("OVPNG_OpenClosed_Open", (door_frame, DARK), (box(4, 2, 12, 15.5), (200, 230, 250, 255)),
          (polygon([(4, 2), (8.5, 3.5), (8.5, 15.5), (4, 15.5)]), WOOD))
    for name, colour in (("Fan_Off", GREY), ("Fan_On", BLUE)):
        state("OVPNG_" + name, (fan_blades(8, 8, 3.8, 3.4), colour), (disc(8, 8, 1.1), WHITE))
    for name, colour in (("HVAC_Fan_Off", GREY), ("HVAC_Fan_On", TEAL)):
        state("OVPNG_" + name, (ring(8, 8, 7.6, 1.3), colour), (fan_blades(8, 8, 2.8, 2.4), colour))
    drop = droplet(8, 1, 15, 4.6)
    state("OVPNG_Sprinkler_Off", (drop, GREY), (disc(6.5, 10.5, 1.2), LIGHT))
    state("OVPNG_Sprinkler_On", (drop, SKY), (disc(6.5, 10.5, 1.2), WHITE),
          (union(disc(2, 4, 1.1), disc(14, 4, 1.1), disc(1.5, 9, 1), disc(14.5, 9, 1)), SKY))
    flake = union(*[segment(8 + 7 * math.cos(math.radians(a)), 8 - 7 * math.sin(math.radians(a)),
                            8 - 7 * math.cos(math.radians(a)), 8 + 7 * math.sin(math.radians(a)), 1.6)
                    for a in (90, 30, 150)])
    tips = union(*[segment(8 + 4.5 * math.cos(math.radians(a)), 8 - 4.5 * math.sin(math.radians(a)),
                           8 + 6.5 * math.cos(math.radians(a + s)), 8 - 6.5 * math.sin(math.radians(a + s)), 1.2)
                   for a in range(30, 390, 60) for s in (-25, 25)])
    state("OVPNG_Cool_Off", (union(flake, tips), GREY))
    state("OVPNG_Cool_On", (union(flake, tips), BLUE))
    flame = union(disc(8, 10.5, 4.6), polygon([(8.5, 0.5), (3.5, 9), (12.5, 9)]))
    core = union(disc(8, 12, 2.4), polygon([(8.3, 6), (5.7, 11.5), (10.3, 11.5)]))
    state("OVPNG_Heat_Off", (flame, GREY), (core, LIGHT))
    state("OVPNG_Heat_On", (flame, (230, 80, 30, 255)), (core, YELLOW))
    for name, colour in (("Dot_Gray", GREY), ("Dot_Green", GREEN), ("Dot_Red", RED)):
        state("OVPNG_" + name, (disc(8, 8, 5.5), colour), (disc(6.4, 6.4, 1.6), (255, 255, 255, 110)))
    state("OVPNG_SensorPowerMeter",
          (polygon([(10.5, 0.5), (3, 9), (7.5, 9), (5.5, 15.5), (13, 6.5), (8.5, 6.5)]), (235, 165, 20, 255)))
    waves = union(disc(3, 8, 2), *[clip(ring(3, 8, r, 1.5), lambda x, y: abs(y - 8) < (x - 3) * 1.1)
                                   for r in (6.5, 11)])
    state("OVPNG_SensorMotion", (waves, GREY))
    state("OVPNG_SensorMotionTripped", (waves, (235, 120, 20, 255)))
    tube = union(box(5.5, 0.5, 10.5, 12, 2.5), disc(8, 12.2, 3.6))
    inside = union(box(6.8, 1.8, 9.2, 12, 1.2), disc(8, 12.2, 2.4))
    for name, colour, top in (("SensorTemperatureOff", GREY, 9), ("SensorTemperatureOn", RED, 4)):
        state("OVPNG_" + name, (tube, DARK), (inside, WHITE),
              (union(box(7.2, top, 8.8, 12), disc(8, 12.2, 1.9)), colour))
    state("OVPNG_SensorHumidity", (droplet(8, 1, 15, 4.6), TEAL), (disc(6.5, 10.5, 1.2), WHITE))
    for name, colour in (("Timer_Off", GREY), ("Timer_On", GREEN)):
        state("OVPNG_" + name, (disc(8, 8, 7.4), colour), (disc(8, 8, 5.9), WHITE),
              (union(segment(8, 8, 8, 3.6, 1.5), segment(8, 8, 11.2, 9.5, 1.5)), DARK))
    state("OVPNG_AV_Stopped", (box(3.5, 3.5, 12.5, 12.5, 1), DARK))
    state("OVPNG_AV_Paused", (union(box(3.5, 3, 6.8, 13, 0.8), box(9.2, 3, 12.5, 13, 0.8)), DARK))
    state("OVPNG_AV_Playing", (polygon([(4, 2.5), (13.5, 8), (4, 13.5)]), GREEN))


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
    states()
