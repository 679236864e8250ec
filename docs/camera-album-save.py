#!/usr/bin/env python3
"""Writes a Game Boy Camera save of six drawn pictures, for the picture of
an exported album in docs/camera-album.png:

    python3 docs/camera-album-save.py album.sav
    quorvantil-cli camera album.sav --out album --scale 2
    cp album/album.png docs/camera-album.png

Slot n starts at 0x2000 + n * 0x1000 and holds 16 x 14 tiles of 2-bit
pixels (each tile eight rows of a low-bit byte and a high-bit byte); the 30
bytes at 0x11B2 give each slot's place in the album, 0xFF when free.  Shade
0 is white, 3 black."""
import math
import sys

WIDTH, HEIGHT = 128, 112


def clamp(shade):
    return max(0, min(3, int(shade)))


def circles(x, y):
    return clamp((math.hypot(x - 64, y - 56) / 6) % 4)


def stripes(x, y):
    return ((x + y) // 10) % 4


def dithered(x, y):
    bayer = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]
    level = x / WIDTH * 3
    return clamp(int(level) + (level % 1 * 16 > bayer[y % 4][x % 4]))


def face(x, y):
    r = math.hypot(x - 64, y - 56)
    if r > 50:
        return 0
    if r > 46:
        return 3
    if math.hypot(x - 46, y - 40) < 7 or math.hypot(x - 82, y - 40) < 7:
        return 3
    if 28 < r < 33 and y > 62:
        return 3
    return 1


def triangle(x, y):
    return 3 if (x & (111 - y)) == 0 and y < 112 else 0


def mandelbrot(x, y):
    c = complex(-2.1 + x / WIDTH * 2.8, -1.2 + y / HEIGHT * 2.4)
    z = 0
    for i in range(24):
        z = z * z + c
        if abs(z) > 2:
            return i % 3
    return 3


def main():
    save = bytearray(0x20000)
    save[0x11B2:0x11B2 + 30] = b"\xff" * 30
    pictures = [circles, stripes, dithered, face, triangle, mandelbrot]
    for slot, draw in enumerate(pictures):
        start = 0x2000 + slot * 0x1000
        for y in range(HEIGHT):
            for x in range(WIDTH):
                shade = draw(x, y)
                row = start + ((y // 8) * 16 + x // 8) * 16 + (y % 8) * 2
                bit = 0x80 >> (x % 8)
                if shade & 1:
                    save[row] |= bit
                if shade & 2:
                    save[row + 1] |= bit
        save[0x11B2 + slot] = slot
    with open(sys.argv[1], "wb") as out:
        out.write(save)


if __name__ == "__main__":
    main()
