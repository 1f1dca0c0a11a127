#!/usr/bin/env python3
"""Draws the notice picture of the layered export (resource PICT 1002) and writes the
resource as the module stores it: the bytes 3, 0, 0; a 10-byte header (int16 1, then the
rectangle 0, 0, 240, 300, each value low byte first); a device-independent bitmap of
300 x 240 pixels, 1 bit per pixel, palette white and black, rows bottom-up.

The picture says, in several languages, that the file needs Rastermill 3.0 to be
opened with its layers. Drawn with a 5 x 7 font of our own, so that the bytes never
depend on an installed font.  Usage: make_notice.py <output>"""
import struct
import sys

WIDTH, HEIGHT = 300, 240

FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'B': ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'F': ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'H': ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'J': ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "10001", "11001", "10101", "10011", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'Q': ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'W': ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    'Y': ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    'Z': ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    '3': ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    '.': ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    ':': ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    ' ': ["00000"] * 7,
}

LINES = [
    (2, "RASTERMILL 3.0"),
    (1, ""),
    (1, "THIS FILE HOLDS LAYERS."),
    (1, "OPEN IT WITH RASTERMILL 3.0."),
    (1, ""),
    (1, "DIESE DATEI BRAUCHT RASTERMILL 3.0."),
    (1, "CE FICHIER DEMANDE RASTERMILL 3.0."),
    (1, "ESTE ARCHIVO REQUIERE RASTERMILL 3.0."),
    (1, "QUESTO FILE RICHIEDE RASTERMILL 3.0."),
    (1, "DIT BESTAND VEREIST RASTERMILL 3.0."),
]


def draw():
    black = [[0] * WIDTH for _ in range(HEIGHT)]
    # A frame two pixels wide, four pixels in from the edge.
    for y in range(4, HEIGHT - 4):
        for x in range(4, WIDTH - 4):
            if x < 6 or x >= WIDTH - 6 or y < 6 or y >= HEIGHT - 6:
                black[y][x] = 1
    heights = [scale * 7 + scale * 5 for scale, _ in LINES]
    top = (HEIGHT - sum(heights)) // 2
    for (scale, text), height in zip(LINES, heights):
        width = len(text) * 6 * scale - scale
        left = (WIDTH - width) // 2
        for i, ch in enumerate(text):
            glyph = FONT[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                black[top + gy * scale + dy][left + i * 6 * scale + gx * scale + dx] = 1
        top += height
    return black


def encode(black):
    row_bytes = ((WIDTH + 31) // 32) * 4
    bits = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up
        row = bytearray(row_bytes)
        for x in range(WIDTH):
            if black[y][x]:
                row[x >> 3] |= 0x80 >> (x & 7)
        bits += row
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 1, 0, len(bits), 2835, 2835, 2, 2)
    palette = bytes([255, 255, 255, 0, 0, 0, 0, 0])  # 0 white, 1 black
    picture = struct.pack("<hhhhh", 1, 0, 0, HEIGHT, WIDTH)
    return bytes([3, 0, 0]) + picture + header + palette + bytes(bits)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(encode(draw()))
