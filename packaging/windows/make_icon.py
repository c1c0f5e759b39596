#!/usr/bin/env python3
"""Draws surfmend.ico: a blue patch of surface whose trimming curve is drawn
in white and whose corner, where the outer boundary was, is mended in
orange. Sizes 16, 32 and 48, 32-bit with alpha. Run it again to change the
icon; the .ico beside it is what the builds use."""
import math
import struct
import sys

BLUE = (0x1F, 0x5F, 0xA8)
WHITE = (0xFF, 0xFF, 0xFF)
ORANGE = (0xF0, 0x8C, 0x1E)


def pixel(size: int, x: int, y: int):
    """The colour and alpha at (x, y), y down, of the icon at `size`."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # A rounded square.
    r = 0.18
    dx = max(r - u, 0, u - (1 - r))
    dy = max(r - v, 0, v - (1 - r))
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    # The trimming curve: a quarter circle about the lower left corner.
    d = math.hypot(u - 0.12, v - 0.88)
    if abs(d - 0.62) < 0.06:
        return WHITE + (0xFF,)
    # The mended corner, top right.
    if math.hypot(u - 0.78, v - 0.22) < 0.12:
        return ORANGE + (0xFF,)
    return BLUE + (0xFF,)


def image(size: int) -> bytes:
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0,
                         0, 0, 0)
    rows = []
    for y in reversed(range(size)):  # Bottom-up.
        row = b""
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_row = b"\0" * (((size + 31) // 32) * 4)
    return header + b"".join(rows) + mask_row * size


def main(path: str) -> None:
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data),
                           offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "surfmend.ico")
