#!/usr/bin/env python3
"""Writes gui-host.ico: a list of rows on a blue tile, at 16 and 32 pixels.

The icon is drawn here, pixel by pixel, so that the sample carries nothing
it did not make. Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

BLUE = (0x2F, 0x6F, 0xC0, 0xFF)
DARK = (0x1C, 0x48, 0x88, 0xFF)
WHITE = (0xF4, 0xF8, 0xFF, 0xFF)
GREEN = (0x4C, 0xC0, 0x5A, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(x, y, size):
    """The colour at (x, y), y counted from the top."""
    unit = size / 16.0
    inside = unit <= x < size - unit and unit <= y < size - unit
    if not inside:
        return CLEAR
    edge = x < 2 * unit or x >= size - 2 * unit or y < 2 * unit or y >= size - 2 * unit
    if edge:
        return DARK
    # Three rows, each a bullet and a line, as in the event list.
    for top in (4, 7, 10):
        if top * unit <= y < (top + 2) * unit:
            if 3 * unit <= x < 5 * unit:
                return GREEN
            if 6 * unit <= x < 13 * unit:
                return WHITE
    return BLUE


def image(size):
    """One icon image: BITMAPINFOHEADER, 32-bit pixels bottom up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            rows.append(struct.pack("BBBB", b, g, r, a))
    # The mask is unused with an alpha channel, but must be there: rows of
    # bits padded to 32 bits, all zero.
    mask = bytes(((size + 31) // 32) * 4 * size)
    return header + b"".join(rows) + mask


def main():
    sizes = (16, 32)
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
