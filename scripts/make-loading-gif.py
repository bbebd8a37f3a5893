#!/usr/bin/env python3
"""Draws the loading animation (client/resources/images/ajax-loader.gif): twelve dots on a ring,
the bright one going round with a fading tail, and "Carregando..." under it. 218 x 149 pixels,
on the overlay's own blue so it blends in. Standard library only."""
import math
import struct
import sys

W, H = 218, 149
FRAMES = 12
BG = (213, 225, 242)
DOT = (46, 98, 168)
TEXT = (60, 72, 90)

# 3x5 pixel font, enough for the caption.
FONT = {
    'C': ["111", "100", "100", "100", "111"], 'a': ["000", "011", "101", "101", "011"],
    'r': ["000", "101", "110", "100", "100"], 'e': ["000", "111", "111", "100", "011"],
    'g': ["000", "011", "101", "011", "110"], 'n': ["000", "110", "101", "101", "101"],
    'd': ["001", "011", "101", "101", "011"], 'o': ["000", "010", "101", "101", "010"],
    '.': ["000", "000", "000", "000", "010"],
}


def palette():
    cols = [BG]
    for i in range(1, 16):  # blends from the background to the dot colour
        t = i / 15
        cols.append(tuple(round(BG[k] + (DOT[k] - BG[k]) * t) for k in range(3)))
    cols.append(TEXT)
    while len(cols) < 32:
        cols.append((0, 0, 0))
    return cols


def frame(step):
    px = bytearray(W * H)
    cx, cy, radius, dot_r = W / 2, 62, 34, 7.0
    for i in range(FRAMES):
        age = (step - i) % FRAMES
        level = max(2, 15 - age * 2)  # the leading dot is darkest, the tail fades
        a = 2 * math.pi * i / FRAMES - math.pi / 2
        dx, dy = cx + radius * math.cos(a), cy + radius * math.sin(a)
        r = dot_r * (1.0 if age == 0 else 0.85)
        for y in range(int(dy - r - 1), int(dy + r + 2)):
            for x in range(int(dx - r - 1), int(dx + r + 2)):
                d = math.hypot(x + 0.5 - dx, y + 0.5 - dy)
                if d <= r:
                    cover = min(1.0, r - d + 0.5)
                    px[y * W + x] = max(px[y * W + x], round(level * cover))
    text, scale = "Carregando...", 2
    tw = len(text) * 4 * scale
    x0, y0 = int(cx - tw / 2), 118
    for n, ch in enumerate(text):
        for gy, row in enumerate(FONT[ch]):
            for gx, bit in enumerate(row):
                if bit == '1':
                    for sy in range(scale):
                        for sx in range(scale):
                            px[(y0 + gy * scale + sy) * W + x0 + (n * 4 + gx) * scale + sx] = 16
    return bytes(px)


def lzw(data, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {bytes([i]): i for i in range(clear)}
    size, nxt = min_size + 1, end + 1
    emit(clear, size)
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        emit(table[w], size)
        if nxt < 4096:
            table[wc] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {bytes([i]): i for i in range(clear)}
            size, nxt = min_size + 1, end + 1
        w = bytes([b])
    if w:
        emit(table[w], size)
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def main(path):
    gif = bytearray(b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF4, 0, 0))
    for c in palette():
        gif += bytes(c)
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(FRAMES):
        gif += b"\x21\xF9\x04\x04" + struct.pack("<H", 8) + b"\x00\x00"  # 80 ms a frame
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
        data = lzw(frame(step), 5)
        gif += bytes([5])
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            gif += bytes([len(chunk)]) + chunk
        gif += b"\x00"
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ajax-loader.gif")
