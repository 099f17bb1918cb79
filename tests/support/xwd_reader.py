"""Reads the window dumps `xwd` writes (ZPixmap, true colour, 24 or 32 bits
a pixel, either byte order) as rows of (red, green, blue) and compares them
with a window snapshot exported as raw ARGB (four bytes a pixel: alpha,
red, green, blue)."""
import struct


class XwdError(Exception):
    pass


def _shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def read_xwd(data):
    """The dump's width, height and pixels (a list of rows of RGB tuples)."""
    if len(data) < 100:
        raise XwdError("short header")
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb, _entries,
     colours) = fields[:20]
    if version != 7 or pixmap_format != 2:
        raise XwdError("not a version 7 ZPixmap dump")
    if visual_class not in (4, 5) or bits_per_pixel not in (24, 32):
        raise XwdError("not a true-colour dump of 24 or 32 bits a pixel")
    start = header_size + colours * 12
    if start + bytes_per_line * height > len(data) or bytes_per_line * 8 < width * bits_per_pixel:
        raise XwdError("pixels beyond the file")
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    masks = [(red_mask, _shift(red_mask)), (green_mask, _shift(green_mask)), (blue_mask, _shift(blue_mask))]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            value = int.from_bytes(line[x * step:x * step + step], order)
            row.append(tuple((value & mask) >> shift for mask, shift in masks))
        rows.append(row)
    return width, height, rows


def read_raw_argb(data, width, height):
    if len(data) != width * height * 4:
        raise XwdError("snapshot of %d bytes for %dx%d" % (len(data), width, height))
    return [[tuple(data[(y * width + x) * 4 + 1:(y * width + x) * 4 + 4]) for x in range(width)]
            for y in range(height)]


def first_difference(dump, snapshot):
    """None when the pixels are the same, else a text naming the first pixel
    that differs (or the sizes)."""
    width, height, rows = dump
    snap_width, snap_height, snap_rows = snapshot
    if (width, height) != (snap_width, snap_height):
        return "window %dx%d, snapshot %dx%d" % (width, height, snap_width, snap_height)
    for y in range(height):
        if rows[y] != snap_rows[y]:
            x = next(x for x in range(width) if rows[y][x] != snap_rows[y][x])
            return "pixel %d,%d: window %s, snapshot %s" % (x, y, rows[y][x], snap_rows[y][x])
    return None


def write_png(path, rows):
    """Writes rows of RGB tuples as an 8-bit RGB PNG."""
    import zlib

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    height, width = len(rows), len(rows[0]) if rows else 0
    raw = b"".join(b"\0" + bytes(value for pixel in row for value in pixel) for row in rows)
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
