#!/usr/bin/env python3
"""Writes waiting.gif: the busy dialog's animation, eight frames of a ring of dots whose bright
dot goes round. Run it to remake the committed file: python3 makeWaitingGif.py waiting.gif"""
import math
import struct
import sys

SIZE = 48
FRAMES = 8
DOTS = 8
DELAY_CS = 10  # hundredths of a second per frame

# Background, then the dot shades from faint to bright.
PALETTE = [(255, 255, 255), (214, 222, 235), (160, 178, 208), (92, 120, 170)]


def frame_pixels(step):
    pixels = bytearray(SIZE * SIZE)
    centre = (SIZE - 1) / 2.0
    for d in range(DOTS):
        angle = 2 * math.pi * d / DOTS
        cx = centre + 16 * math.cos(angle)
        cy = centre + 16 * math.sin(angle)
        age = (step - d) % DOTS
        shade = 3 if age == 0 else (2 if age <= 2 else 1)
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 4.2 ** 2:
                    pixels[y * SIZE + x] = shade
    return bytes(pixels)


def lzw(data, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    current = b""
    for value in data:
        candidate = current + bytes([value])
        if candidate in table:
            current = candidate
            continue
        emit(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        current = bytes([value])
    emit(table[current], width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def main(path):
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0xF1, 0, 0)  # global table of 4 colours
    for colour in PALETTE:
        gif += bytes(colour)
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(FRAMES):
        # Background transparent (index 0), each frame cleared before the next.
        gif += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, DELAY_CS, 0, 0)
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        gif += bytes([2]) + sub_blocks(lzw(frame_pixels(step), 2))
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "waiting.gif")
