#!/usr/bin/env python3
"""Draws the four 16 x 16 radio marks of the emulated Macintosh look and
writes them as GIF89a byte arrays to engine/objects/controls/button_radio_mark_data.h."""
import math
import os
import sys

# transparent, outline, face, dot
PALETTE = [(255, 255, 255), (0, 0, 0), (255, 255, 255), (0, 0, 0)]
PRESSED = [(255, 255, 255), (0, 0, 0), (112, 112, 112), (0, 0, 0)]


def picture(filled):
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            d = math.hypot(x - 7.5, y - 7.5)
            if d > 6.5:
                row.append(0)
            elif d > 5.5:
                row.append(1)
            elif filled and d < 2.6:
                row.append(3)
            else:
                row.append(2)
        rows.append(row)
    return [p for row in rows for p in row]


def lzw(pixels, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    size, next_code = min_size + 1, end + 1
    table = {(i,): i for i in range(clear)}
    out, bits, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = (pixels[0],)
    for p in pixels[1:]:
        candidate = current + (p,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            size, next_code = min_size + 1, end + 1
        current = (p,)
    emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(pixels, palette):
    data = bytearray(b"GIF89a")
    data += (16).to_bytes(2, "little") * 2 + bytes([0x81, 0, 0])
    for rgb in palette:
        data += bytes(rgb)
    data += bytes([0x21, 0xF9, 4, 1, 0, 0, 0, 0])  # colour 0 is transparent
    data += bytes([0x2C]) + bytes(4) + (16).to_bytes(2, "little") * 2 + bytes([0])
    stream = lzw(pixels, 2)
    data.append(2)
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        data.append(len(chunk))
        data += chunk
    data += bytes([0, 0x3B])
    return bytes(data)


def main():
    marks = [("kRadioMarkOff", gif(picture(False), PALETTE)),
             ("kRadioMarkOffPressed", gif(picture(False), PRESSED)),
             ("kRadioMarkOn", gif(picture(True), PALETTE)),
             ("kRadioMarkOnPressed", gif(picture(True), PRESSED))]
    lines = ["// Made by tools/make_radio_marks.py; do not edit.", "#pragma once", "", "#include <cstdint>", ""]
    for name, data in marks:
        lines.append("constexpr uint8_t %s[] = {" % name)
        for i in range(0, len(data), 16):
            lines.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
        lines.append("};")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "engine/objects/controls/button_radio_mark_data.h")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
