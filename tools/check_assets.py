#!/usr/bin/python3
"""Check the embedded pages, the logo and the icon set against their contracts.

Usage: check_assets.py [REPO_ROOT]
Prints one line per problem and exits 1 if there is any. Standard library only.
"""

import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from html.parser import HTMLParser
from pathlib import Path

SPLASH_BYTES = 3450
INDEX_BYTES = 442
LOGO_BYTES = 142907
LOGO_SIZE = (669, 359)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

CYAN = (0x22, 0xD3, 0xEE)
VIOLET = (0xA8, 0x55, 0xF7)

LIGHT_VARS = {"--bg": "#ffffff", "--fg": "#0f172a", "--subtle": "#94a3b8",
              "--track": "#e2e8f0", "--glow-opacity": "0.16"}
DARK_VARS = {"--bg": "#0a0a0f", "--fg": "#f8fafc", "--subtle": "#6b7280",
             "--track": "#1f2430", "--glow-opacity": "0.28"}

# The splash body, element by element: (tag, class, depth below <body>).
SPLASH_BODY = [
    ("div", "content", 1),
    ("img", "logo", 2),
    ("div", "type", 2),
    ("div", "wordmark", 3),
    ("div", "tagline", 3),
    ("div", "track", 2),
    ("div", "bar", 3),
]
SPLASH_TEXT = {"wordmark": "Zentrova", "tagline": "Chat with every top AI model"}

# Declarations each rule must hold, compared with whitespace collapsed.
SPLASH_RULES = {
    ":root": ["color-scheme: light dark"],
    "*": ["box-sizing: border-box"],
    "html": ["margin: 0", "padding: 0", "width: 100%", "height: 100%", "overflow: hidden",
             "user-select: none", "-webkit-user-select: none"],
    "body": ["position: relative", "display: flex", "flex-direction: column",
             "align-items: center", "justify-content: center", "background: var(--bg)",
             "font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif"],
    "body::before": ['content: ""', "position: absolute", "inset: 0", "pointer-events: none",
                     "background: radial-gradient(circle at 50% 42%, rgba(34, 211, 238, "
                     "var(--glow-opacity)) 0%, rgba(139, 92, 246, calc(var(--glow-opacity) "
                     "* 0.7)) 32%, transparent 68%)"],
    ".content": ["position: relative", "display: flex", "flex-direction: column",
                 "align-items: center", "gap: 18px",
                 "animation: rise 0.4s cubic-bezier(0.16, 1, 0.3, 1)"],
    ".logo": ["width: 168px", "height: auto", "display: block",
              "filter: drop-shadow(0 6px 18px rgba(99, 60, 226, 0.22))"],
    ".type": ["display: flex", "flex-direction: column", "align-items: center", "gap: 5px"],
    ".wordmark": ["color: var(--fg)", "font-size: 17px", "font-weight: 650",
                  "letter-spacing: -0.01em"],
    ".tagline": ["color: var(--subtle)", "font-size: 12px", "font-weight: 500",
                 "letter-spacing: 0.01em"],
    ".track": ["width: 116px", "height: 3px", "border-radius: 3px",
               "background: var(--track)", "overflow: hidden"],
    ".bar": ["height: 100%", "width: 40%", "border-radius: 3px",
             "background: linear-gradient(90deg, #22d3ee, #6366f1, #a855f7)",
             "animation: sweep 1.1s ease-in-out infinite"],
}
SPLASH_KEYFRAMES = {
    "rise": ["from { opacity: 0; transform: translateY(8px) scale(0.97) }",
             "to { opacity: 1; transform: translateY(0) scale(1) }"],
    "sweep": ["from { transform: translateX(-120%) }", "to { transform: translateX(340%) }"],
}

ICON_PNGS = {"icons/32x32.png": 32, "icons/128x128.png": 128,
             "icons/128x128@2x.png": 256, "icons/zentrova.png": 256}
ICNS_SIZES = {b"icp4": 16, b"icp5": 32, b"icp6": 64, b"ic07": 128, b"ic08": 256,
              b"ic09": 512, b"ic10": 1024, b"ic11": 32, b"ic12": 64, b"ic13": 256,
              b"ic14": 512}
ICNS_REQUIRED = {b"ic07", b"ic08", b"ic09", b"ic10"}
ICO_SIZES = {16, 24, 32, 48, 64, 256}


# --- PNG --------------------------------------------------------------------

class PngError(ValueError):
    pass


def png_chunks(data):
    """(type, body) pairs; raises PngError on a bad signature, length or CRC."""
    if not data.startswith(PNG_SIGNATURE):
        raise PngError("not a PNG signature")
    pos, out = len(PNG_SIGNATURE), []
    while pos < len(data):
        if pos + 12 > len(data):
            raise PngError("truncated chunk at offset %d" % pos)
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        end = pos + 12 + length
        if end > len(data):
            raise PngError("chunk %r runs past the end" % kind)
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[end - 4:end])
        if zlib.crc32(kind + body) != crc:
            raise PngError("bad CRC in %r chunk" % kind)
        out.append((kind, body))
        pos = end
    if not out or out[0][0] != b"IHDR":
        raise PngError("IHDR is not the first chunk")
    if out[-1][0] != b"IEND":
        raise PngError("IEND is not the last chunk")
    return out


def png_header(data):
    """(width, height, bit depth, colour type, interlace) from IHDR."""
    body = png_chunks(data)[0][1]
    if len(body) != 13:
        raise PngError("IHDR is %d bytes" % len(body))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
    return width, height, depth, colour, interlace


def png_rgba(data):
    """Pixels of an 8-bit RGBA, non-interlaced PNG, as bytes, rows top to bottom."""
    width, height, depth, colour, interlace = png_header(data)
    if (depth, colour, interlace) != (8, 6, 0):
        raise PngError("only 8-bit non-interlaced RGBA is decoded here")
    try:
        raw = zlib.decompress(b"".join(b for k, b in png_chunks(data) if k == b"IDAT"))
    except zlib.error as err:
        raise PngError("image data does not inflate: %s" % err)
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise PngError("image data is %d bytes, not %d" % (len(raw), height * (stride + 1)))
    out, prev = bytearray(), bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind > 4:
            raise PngError("unknown filter %d" % kind)
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                c = prev[i - 4] if i >= 4 else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return bytes(out)


def near(colour, target, tolerance):
    return all(abs(c - t) <= tolerance for c, t in zip(colour, target))


# --- pages ------------------------------------------------------------------

class Outline(HTMLParser):
    """Elements, comments and text in document order, each with its open
    ancestors as (tag, class) pairs."""

    VOID = {"meta", "img", "link", "br", "hr", "input", "base", "source"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.events, self.stack, self.doctype = [], [], None

    def handle_decl(self, decl):
        self.doctype = decl

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.events.append(("start", tag, attrs, tuple(self.stack)))
        if tag not in self.VOID:
            self.stack.append((tag, attrs.get("class")))

    def handle_endtag(self, tag):
        if tag in [t for t, _ in self.stack]:
            while self.stack.pop()[0] != tag:
                pass

    def handle_data(self, data):
        if data.strip():
            self.events.append(("text", data.strip(), None, tuple(self.stack)))

    def handle_comment(self, data):
        self.events.append(("comment", data, None, tuple(self.stack)))


def under(stack, tag, cls=None):
    return bool(stack) and stack[-1] == (tag, cls)


def tags(stack):
    return [t for t, _ in stack]


def outline(text):
    parser = Outline()
    parser.feed(text)
    parser.close()
    return parser


def squash(text):
    return re.sub(r"\s+", " ", text).replace("( ", "(").replace(" )", ")").strip()


def css_blocks(css):
    """Top-level (prelude, body) pairs, nesting kept inside body."""
    blocks, depth, start, prelude = [], 0, 0, ""
    for i, ch in enumerate(css):
        if ch == "{":
            if depth == 0:
                prelude, start = css[start:i].strip(), i + 1
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0:
                blocks.append((squash(prelude), css[start:i]))
                start = i + 1
            if depth < 0:
                raise ValueError("unbalanced braces")
    if depth:
        raise ValueError("unbalanced braces")
    return blocks


def declarations(body):
    return {squash(d) for d in body.split(";") if d.strip()}


def variables(body):
    found = {}
    for decl in declarations(body):
        name, _, value = decl.partition(":")
        if name.strip().startswith("--"):
            found[name.strip()] = value.strip()
    return found


def check_splash(root):
    path = root / "dist" / "splash.html"
    data = path.read_bytes()
    problems = []
    if len(data) != SPLASH_BYTES:
        problems.append("splash.html is %d bytes, not %d" % (len(data), SPLASH_BYTES))
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return problems + ["splash.html is not UTF-8"]
    doc = outline(text)
    if (doc.doctype or "").lower() != "doctype html":
        problems.append("splash.html lacks the HTML5 doctype")

    starts = [e for e in doc.events if e[0] == "start"]
    head = [(tag, attrs) for _, tag, attrs, stack in starts if under(stack, "head")]
    head_tags = [tag for tag, _ in head]
    if sorted(head_tags) != ["meta", "style", "title"]:
        problems.append("splash.html head holds %s; want meta charset, title, style" % head_tags)
    if any(tag == "meta" and set(attrs) != {"charset"} for tag, attrs in head):
        problems.append("splash.html head has a meta other than the charset")
    if any(tag == "meta" and attrs.get("charset", "").lower() != "utf-8" for tag, attrs in head):
        problems.append("splash.html charset is not utf-8")
    if any(e[1] in ("script", "link") for e in starts):
        problems.append("splash.html has a script or link element")
    titles = [e[1] for e in doc.events if e[0] == "text" and under(e[3], "title")]
    if titles != ["Zentrova"]:
        problems.append("splash.html title is %r" % titles)

    body = [(tag, attrs.get("class"), len(stack) - tags(stack).index("body"))
            for _, tag, attrs, stack in starts if "body" in tags(stack)]
    if body != SPLASH_BODY:
        problems.append("splash.html body outline is %s" % body)
    img = [attrs for _, tag, attrs, _ in starts if tag == "img"]
    if img and (img[0].get("src"), img[0].get("alt")) != ("logo.png", ""):
        problems.append("splash.html logo image must be src=logo.png alt=\"\"")
    for cls, want in SPLASH_TEXT.items():
        got = [e[1] for e in doc.events if e[0] == "text" and under(e[3], "div", cls)]
        if got != [want]:
            problems.append("splash.html .%s text is %r, not %r" % (cls, got, want))

    styles = re.findall(r"<style>(.*?)</style>", text, re.S)
    if len(styles) != 1:
        return problems + ["splash.html needs exactly one inline style"]
    problems += check_css(styles[0])
    return problems


def check_css(css):
    problems = []
    try:
        blocks = css_blocks(css)
    except ValueError as err:
        return ["splash.html style: %s" % err]
    rules = {}
    for prelude, body in blocks:
        rules.setdefault(prelude.split(",")[0].strip(), []).append((prelude, body))
    for selector, wanted in SPLASH_RULES.items():
        if selector not in rules:
            problems.append("splash.html style has no %s rule" % selector)
            continue
        have = set().union(*(declarations(body) for _, body in rules[selector]))
        for decl in wanted:
            if squash(decl) not in have:
                problems.append("splash.html %s lacks %r" % (selector, decl))
    if "*::before" not in rules.get("*", [("", "")])[0][0]:
        problems.append("splash.html box-sizing does not reach ::before/::after")
    if rules.get("html", [("", "")])[0][0].replace(" ", "") != "html,body":
        problems.append("splash.html html/body reset must cover both")
    light = variables(rules[":root"][0][1]) if ":root" in rules else {}
    if light != LIGHT_VARS:
        problems.append("splash.html light variables are %s" % light)
    media = rules.get("@media (prefers-color-scheme: dark)")
    dark = {}
    if media:
        inner = dict(css_blocks(media[0][1]))
        dark = variables(inner.get(":root", ""))
    if dark != DARK_VARS:
        problems.append("splash.html dark variables are %s" % dark)
    for name, frames in SPLASH_KEYFRAMES.items():
        block = rules.get("@keyframes " + name)
        got = []
        if block:
            got = ["%s { %s }" % (sel, "; ".join(squash(d) for d in body.split(";") if d.strip()))
                   for sel, body in css_blocks(block[0][1])]
        if got != frames:
            problems.append("splash.html @keyframes %s is %s" % (name, got))
    return problems


def check_index(root):
    data = (root / "dist" / "index.html").read_bytes()
    problems = []
    if len(data) != INDEX_BYTES:
        problems.append("index.html is %d bytes, not %d" % (len(data), INDEX_BYTES))
    try:
        doc = outline(data.decode("utf-8"))
    except UnicodeDecodeError:
        return problems + ["index.html is not UTF-8"]
    if (doc.doctype or "").lower() != "doctype html":
        problems.append("index.html lacks the HTML5 doctype")
    metas = [a for k, t, a, _ in doc.events if k == "start" and t == "meta"]
    if [m.get("charset", "").lower() for m in metas] != ["utf-8"]:
        problems.append("index.html needs one meta charset=utf-8")
    titles = [e[1] for e in doc.events if e[0] == "text" and under(e[3], "title")]
    if titles != ["Zentrova"]:
        problems.append("index.html title is %r" % titles)
    inside = [e for e in doc.events if "body" in tags(e[3])]
    if [e[0] for e in inside] != ["comment"] or not inside[0][1].strip():
        problems.append("index.html body must hold one comment and nothing else")
    return problems


# --- images -----------------------------------------------------------------

def check_png_file(root, rel, size, transparent_corner=True):
    """Header, CRCs and, where asked, a see-through top-left pixel."""
    try:
        data = (root / rel).read_bytes()
        width, height, depth, colour, interlace = png_header(data)
        if (width, height) != size:
            return ["%s is %dx%d, not %dx%d" % ((rel, width, height) + size)]
        if (depth, colour) != (8, 6):
            return ["%s has bit depth %d, colour type %d; want 8-bit RGBA (6)"
                    % (rel, depth, colour)]
        if interlace:
            return ["%s is interlaced" % rel]
        if transparent_corner and png_rgba(data)[3] != 0:
            return ["%s top-left pixel is not transparent" % rel]
    except (OSError, PngError) as err:
        return ["%s: %s" % (rel, err)]
    return []


def check_logo(root):
    rel = "dist/logo.png"
    data = (root / rel).read_bytes()
    problems = []
    if len(data) != LOGO_BYTES:
        problems.append("%s is %d bytes, not %d" % (rel, len(data), LOGO_BYTES))
    found = check_png_file(root, rel, LOGO_SIZE)
    if found:
        return problems + found
    kinds = [k for k, _ in png_chunks(data)]
    critical = [k for k in kinds if k[:1].isupper()]
    if set(critical) - {b"IHDR", b"IDAT", b"IEND"}:
        problems.append("%s has unexpected critical chunks %s" % (rel, critical))
    pixels = png_rgba(data)
    width, height = LOGO_SIZE

    def opaque_column(columns):
        for x in columns:
            for y in range(height):
                i = (y * width + x) * 4
                if pixels[i + 3] == 255:
                    return tuple(pixels[i:i + 3])
        return None

    # The mark runs cyan at its left edge to violet at its right edge.
    left = opaque_column(range(width))
    right = opaque_column(range(width - 1, -1, -1))
    if left is None or not near(left, CYAN, 40) or not near(right, VIOLET, 40):
        problems.append("%s does not run cyan to violet left to right (%s .. %s)"
                        % (rel, left, right))
    return problems


def check_window_icon(root):
    rel = "icons/window-icon.rgba"
    data = (root / rel).read_bytes()
    if len(data) != 32 * 32 * 4:
        return ["%s is %d bytes, not 4096" % (rel, len(data))]
    problems = []
    see_through = sum(1 for i in range(3, len(data), 4) if data[i] != 255)
    if see_through:
        problems.append("%s has %d pixels with alpha below 255" % (rel, see_through))
    for x, y in ((0, 0), (31, 0), (0, 31), (31, 31)):
        i = (y * 32 + x) * 4
        if max(data[i:i + 3]) > 0x20:
            problems.append("%s corner (%d,%d) is not near-black" % (rel, x, y))
    # The mark: a good share of bright pixels, cyan at its left, violet at its right.
    bright = [(i // 4 % 32, tuple(data[i:i + 3])) for i in range(0, len(data), 4)
              if max(data[i:i + 3]) > 0xA0]
    if len(bright) < 32 * 32 // 6:
        return problems + ["%s shows no mark" % rel]
    left = min(bright)[1]
    right = max(bright)[1]
    if not near(left, CYAN, 60) or not near(right, VIOLET, 60):
        problems.append("%s mark does not run cyan to violet (%s .. %s)" % (rel, left, right))
    return problems


def check_icns(root):
    rel = "icons/icon.icns"
    data = (root / rel).read_bytes()
    if data[:4] != b"icns" or len(data) < 8:
        return ["%s lacks the icns magic" % rel]
    (total,) = struct.unpack(">I", data[4:8])
    if total != len(data):
        return ["%s says %d bytes, holds %d" % (rel, total, len(data))]
    problems, seen, pos = [], set(), 8
    while pos < len(data):
        kind = data[pos:pos + 4]
        (length,) = struct.unpack(">I", data[pos + 4:pos + 8]) if pos + 8 <= len(data) else (0,)
        if length < 8 or pos + length > len(data):
            return problems + ["%s entry %r has a bad length" % (rel, kind)]
        body = data[pos + 8:pos + length]
        pos += length
        seen.add(kind)
        if kind not in ICNS_SIZES:
            continue
        try:
            width, height, depth, colour, _ = png_header(body)
        except PngError as err:
            problems.append("%s %s entry: %s" % (rel, kind.decode(), err))
            continue
        want = ICNS_SIZES[kind]
        if (width, height) != (want, want):
            problems.append("%s %s entry is %dx%d, not %d" % (rel, kind.decode(), width, height, want))
    missing = ICNS_REQUIRED - seen
    if missing:
        problems.append("%s lacks %s" % (rel, sorted(k.decode() for k in missing)))
    return problems


def check_ico(root):
    rel = "icons/icon.ico"
    data = (root / rel).read_bytes()
    if len(data) < 6:
        return ["%s is truncated" % rel]
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if (reserved, kind) != (0, 1) or len(data) < 6 + 16 * count:
        return ["%s has a bad header" % rel]
    problems, sizes = [], set()
    for n in range(count):
        w, h, _, _, planes, bits, length, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * n:22 + 16 * n])
        w, h = w or 256, h or 256
        sizes.add(w)
        body = data[offset:offset + length]
        if len(body) != length or offset < 6 + 16 * count:
            problems.append("%s entry %d points outside the file" % (rel, n))
            continue
        if body.startswith(PNG_SIGNATURE):
            try:
                got = png_header(body)[:2]
            except PngError as err:
                problems.append("%s entry %d: %s" % (rel, n, err))
                continue
        elif len(body) >= 12:
            bw, bh = struct.unpack("<ii", body[4:12])
            got = (bw, bh // 2)
        else:
            got = None
        if got != (w, h):
            problems.append("%s entry %d says %dx%d, holds %s" % (rel, n, w, h, got))
    if sizes != ICO_SIZES:
        problems.append("%s sizes are %s, want %s" % (rel, sorted(sizes), sorted(ICO_SIZES)))
    return problems


def check_svgs(root):
    problems = []
    for rel in ("icons/mark.svg", "icons/zentrova.svg"):
        try:
            tag = ET.parse(root / rel).getroot().tag
        except (OSError, ET.ParseError) as err:
            problems.append("%s: %s" % (rel, err))
            continue
        if tag != "{http://www.w3.org/2000/svg}svg":
            problems.append("%s root is %s" % (rel, tag))
    return problems


def check(root):
    root = Path(root)
    problems = []
    steps = [check_splash, check_index, check_logo, check_window_icon, check_icns,
             check_ico, check_svgs]
    steps += [lambda r, rel=rel, s=s: check_png_file(r, rel, (s, s)) for rel, s in ICON_PNGS.items()]
    for step in steps:
        try:
            problems += step(root)
        except OSError as err:
            problems.append(str(err))
    return problems


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print("%d problems" % len(problems), file=sys.stderr)
        return 1
    print("assets OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
