#!/usr/bin/python3
"""Render the logo and the icon set from icons/mark.svg.

Needs rsvg-convert (Debian: librsvg2-bin) and Python's standard library.
Writes dist/logo.png, icons/window-icon.rgba, icons/*.png, icons/icon.icns,
icons/icon.ico and icons/zentrova.svg. The same inputs give the same bytes.
"""

import argparse
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "icons" / "mark.svg"

SVG_NS = "http://www.w3.org/2000/svg"
ET.register_namespace("", SVG_NS)

GROUND = "#0a0a0f"
LOGO_SIZE = (669, 359)
LOGO_BYTES = 142907
# Private, ancillary, safe-to-copy: readers skip it, editors may keep it.
PAD_CHUNK = b"zpAd"

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


# --- drawing ----------------------------------------------------------------

def mark_svg(x, y, width, height, prefix):
    """The source drawing as a nested <svg> placed in the given box.

    Ids get a prefix so two copies of the mark in one document never clash.
    """
    root = ET.parse(SOURCE).getroot()
    for el in root.iter():
        if "id" in el.attrib:
            el.set("id", prefix + el.get("id"))
        for key, value in list(el.attrib.items()):
            if "url(#" in value:
                el.set(key, value.replace("url(#", "url(#" + prefix))
    for key in ("x", "y", "width", "height"):
        root.attrib.pop(key, None)
    root.set("x", fmt(x))
    root.set("y", fmt(y))
    root.set("width", fmt(width))
    root.set("height", fmt(height))
    ET.indent(root, "  ")
    text = ET.tostring(root, encoding="unicode")
    # Only the outer document may declare the namespace.
    return text.replace(' xmlns="%s"' % SVG_NS, "", 1)


def mark_aspect():
    box = ET.parse(SOURCE).getroot().get("viewBox").split()
    return float(box[2]) / float(box[3])


def fmt(value):
    return ("%.3f" % value).rstrip("0").rstrip(".")


def document(width, height, body):
    return (
        '<svg xmlns="%s" viewBox="0 0 %d %d" width="%d" height="%d">\n%s\n</svg>\n'
        % (SVG_NS, width, height, width, height, body)
    )


def logo_svg():
    width, height = LOGO_SIZE
    # Room above and below keeps anti-aliased edges off the border.
    mark_h = height - 2 * 14
    mark_w = mark_h * mark_aspect()
    return document(width, height, mark_svg((width - mark_w) / 2, 14, mark_w, mark_h, "logo-"))


# Icon layouts on a 1024 grid: the ground square's inset and corner radius,
# and the mark's width. Small sizes use a fuller square and a bigger mark so
# the cut-out "Z." stays legible at 16 to 48 pixels.
ROOMY = {"inset": 64, "radius": 208, "mark": 600, "rim": True}
TIGHT = {"inset": 0, "radius": 200, "mark": 840, "rim": False}


def icon_svg(layout, opaque=False):
    size = 1024
    inset, radius = layout["inset"], layout["radius"]
    side = size - 2 * inset
    mark_w = layout["mark"]
    mark_h = mark_w / mark_aspect()
    parts = [
        "<defs>",
        '<radialGradient id="glow" gradientUnits="userSpaceOnUse" cx="512" cy="430" r="520">',
        '<stop offset="0" stop-color="#22d3ee" stop-opacity="0.20"/>',
        '<stop offset="0.45" stop-color="#8b5cf6" stop-opacity="0.12"/>',
        '<stop offset="1" stop-color="#8b5cf6" stop-opacity="0"/>',
        "</radialGradient>",
        "</defs>",
    ]
    if opaque:
        # The window icon has no alpha channel to speak of: every pixel is ground.
        parts.append('<rect width="%d" height="%d" fill="%s"/>' % (size, size, GROUND))
    ground = 'x="%d" y="%d" width="%d" height="%d" rx="%d"' % (inset, inset, side, side, radius)
    parts.append("<rect %s fill=\"%s\"/>" % (ground, GROUND))
    parts.append('<rect %s fill="url(#glow)"/>' % ground)
    if layout["rim"]:
        rim = 'x="%d" y="%d" width="%d" height="%d" rx="%d"' % (
            inset + 3, inset + 3, side - 6, side - 6, radius - 3)
        parts.append('<rect %s fill="none" stroke="#ffffff" stroke-opacity="0.07" stroke-width="6"/>' % rim)
    parts.append(mark_svg((size - mark_w) / 2, (size - mark_h) / 2, mark_w, mark_h, "mark-"))
    return document(size, size, "\n".join(parts))


def rasterize(svg_text, width, height):
    result = subprocess.run(
        ["rsvg-convert", "--format=png", "--width=%d" % width, "--height=%d" % height],
        input=svg_text.encode("utf-8"),
        stdout=subprocess.PIPE,
        check=True,
    )
    return result.stdout


# --- PNG --------------------------------------------------------------------

def chunks(data):
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG")
    pos = len(PNG_SIGNATURE)
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in %r chunk" % kind)
        yield kind, body
        pos += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def normalize(png):
    """Keep only the image: one IHDR, one IDAT at best compression, IEND.

    Dropping whatever else the rasterizer wrote keeps the output stable.
    """
    header, image = None, b""
    for kind, body in chunks(png):
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            image += body
        elif kind == b"PLTE":
            raise ValueError("palette images are not expected")
    pixels = zlib.decompress(image)
    return PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def header(png):
    for kind, body in chunks(png):
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            return width, height, depth, colour
    raise ValueError("no IHDR")


def decode_rgba(png):
    """Pixels of an 8-bit RGB or RGBA, non-interlaced PNG as RGBA rows."""
    width, height, depth, colour = header(png)
    data = b"".join(b for k, b in chunks(png) if k == b"IDAT")
    raw = zlib.decompress(data)
    if depth != 8 or colour not in (2, 6):
        raise ValueError("unexpected PNG format %d/%d" % (depth, colour))
    bpp = 4 if colour == 6 else 3
    stride = width * bpp
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = prev[i]
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                corner = prev[i - bpp] if i >= bpp else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    if bpp == 4:
        return b"".join(rows)
    out = bytearray()
    for line in rows:
        for i in range(0, stride, 3):
            out += line[i:i + 3] + b"\xff"
    return bytes(out)


def pad_to(png, size):
    """Insert a zero-filled ancillary chunk before IEND so the file is `size` bytes."""
    room = size - len(png) - 12
    if room < 0:
        raise ValueError("PNG is already %d bytes, over the %d wanted" % (len(png), size))
    iend = chunk(b"IEND", b"")
    assert png.endswith(iend)
    return png[: -len(iend)] + chunk(PAD_CHUNK, bytes(room)) + iend


# --- containers -------------------------------------------------------------

def icns(entries):
    """Apple icon container from (type, PNG bytes) pairs."""
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(pngs):
    """Windows icon file with one PNG entry per size (256 is written as 0)."""
    count = len(pngs)
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    for size, png in pngs:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return out + b"".join(png for _, png in pngs)


# --- outputs ----------------------------------------------------------------

ICNS_TYPES = [  # type, pixel size
    (b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
    (b"ic09", 512), (b"ic10", 1024), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256),
    (b"ic14", 512),
]
ICO_SIZES = [16, 24, 32, 48, 64, 256]


def build():
    """All outputs as {relative path: bytes}."""
    out = {}
    logo = normalize(rasterize(logo_svg(), *LOGO_SIZE))
    out["dist/logo.png"] = pad_to(logo, LOGO_BYTES)

    cache = {}

    def app_icon(size):
        if size not in cache:
            layout = TIGHT if size <= 48 else ROOMY
            cache[size] = normalize(rasterize(icon_svg(layout), size, size))
        return cache[size]

    window = decode_rgba(rasterize(icon_svg(TIGHT, opaque=True), 32, 32))
    if any(window[i] != 255 for i in range(3, len(window), 4)):
        raise ValueError("window icon has a see-through pixel")
    out["icons/window-icon.rgba"] = window

    out["icons/32x32.png"] = app_icon(32)
    out["icons/128x128.png"] = app_icon(128)
    out["icons/128x128@2x.png"] = app_icon(256)
    out["icons/zentrova.png"] = app_icon(256)
    out["icons/zentrova.svg"] = icon_svg(ROOMY).encode("utf-8")
    out["icons/icon.icns"] = icns([(kind, app_icon(size)) for kind, size in ICNS_TYPES])
    out["icons/icon.ico"] = ico([(size, app_icon(size)) for size in ICO_SIZES])
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="render and compare with the committed files; write nothing")
    args = parser.parse_args()
    stale = []
    for rel, data in build().items():
        path = ROOT / rel
        if args.check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(rel)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print("wrote %s (%d bytes)" % (rel, len(data)))
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
