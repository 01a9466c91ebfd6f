#!/usr/bin/python3
"""The committed pages and icons pass tools/check_assets.py, and the checker
flags each kind of damage it is there to catch.

Run: /usr/bin/python3 tests/spine/pages_test.py
"""

import contextlib
import importlib.util
import io
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("check_assets", ROOT / "tools" / "check_assets.py")
check_assets = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_assets)


# --- helpers that damage a copy of the assets ---------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def encode_png(width, height, rgba, pad_to=None):
    raw = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = check_assets.PNG_SIGNATURE + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9))
    if pad_to is not None:
        png += chunk(b"zpAd", bytes(pad_to - len(png) - 24))
    return png + chunk(b"IEND", b"")


def rebuild_png(data, edit):
    """Re-chunk a PNG after edit(kind, body) -> body, with fresh CRCs."""
    out = check_assets.PNG_SIGNATURE
    for kind, body in check_assets.png_chunks(data):
        out += chunk(kind, edit(kind, body))
    return out


def replace_text(rel, old, new):
    def apply(root):
        path = root / rel
        text = path.read_text(encoding="utf-8")
        assert old in text, "%s no longer holds %r" % (rel, old)
        path.write_text(text.replace(old, new, 1), encoding="utf-8")
    return apply


def swap_text(rel, first, second):
    def apply(root):
        path = root / rel
        text = path.read_text(encoding="utf-8")
        assert first in text and second in text, "%s changed shape" % rel
        text = text.replace(first, "\0").replace(second, first).replace("\0", second)
        path.write_text(text, encoding="utf-8")
    return apply


def edit_bytes(rel, edit):
    def apply(root):
        path = root / rel
        path.write_bytes(edit(path.read_bytes()))
    return apply


def set_colour_type(data):
    return rebuild_png(data, lambda k, b: b[:9] + b"\x02" + b[10:] if k == b"IHDR" else b)


def corrupt_idat(data):
    at = data.index(b"IDAT") + 40
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


def shrink_padding(data):
    return rebuild_png(data, lambda k, b: b[:-1] if k == b"zpAd" else b)


def mirror_logo(data):
    width, height = check_assets.LOGO_SIZE
    pixels = check_assets.png_rgba(data)
    rows = []
    for y in range(height):
        row = pixels[y * width * 4:(y + 1) * width * 4]
        rows.append(b"".join(row[x * 4:x * 4 + 4] for x in range(width - 1, -1, -1)))
    return encode_png(width, height, b"".join(rows), pad_to=len(data))


def set_pixel(index, value):
    return lambda data: data[:index] + bytes([value]) + data[index + 1:]


def ico_entry_width(entry, width):
    return lambda data: data[:6 + 16 * entry] + bytes([width]) + data[7 + 16 * entry:]


def ico_drop_last(data):
    (count,) = struct.unpack("<H", data[4:6])
    # The directory shrinks by one slot; offsets still point at the same bytes.
    return data[:4] + struct.pack("<H", count - 1) + data[6:6 + 16 * (count - 1)] + bytes(16) + data[6 + 16 * count:]


def icns_bad_total(data):
    return data[:4] + struct.pack(">I", len(data) + 8) + data[8:]


def icns_retag(old, new):
    return lambda data: data.replace(old, new, 1)


def opaque_png(size):
    return lambda data: encode_png(size, size, b"\x0a\x0a\x0f\xff" * size * size)


def copy_of(root):
    for rel in ("dist/logo.png", "icons/32x32.png"):  # fail early on a missing asset
        (ROOT / rel).stat()
    shutil.copytree(ROOT / "dist", root / "dist")
    shutil.copytree(ROOT / "icons", root / "icons")


# Each case: what is damaged, how, and words the report must use for it.
FAULTS = [
    ("splash gains a script", replace_text("dist/splash.html", "</style>", "</style>\n  <script></script>"), "script or link"),
    ("splash gains a stylesheet link", replace_text("dist/splash.html", "<title>", '<link rel="stylesheet" href="x.css">\n  <title>'), "script or link"),
    ("splash gains a viewport meta", replace_text("dist/splash.html", "<title>", '<meta name="viewport" content="width=device-width">\n  <title>'), "meta other than the charset"),
    ("splash declares another charset", replace_text("dist/splash.html", 'charset="utf-8"', 'charset="latin1"'), "charset is not utf-8"),
    ("splash is a byte too long", replace_text("dist/splash.html", "</html>", "</html>\n"), "not 3450"),
    ("splash dark background drifts", replace_text("dist/splash.html", "--bg: #0a0a0f", "--bg: #000000"), "dark variables"),
    ("splash light glow drifts", replace_text("dist/splash.html", "--glow-opacity: 0.16", "--glow-opacity: 0.2"), "light variables"),
    ("splash drops the dark scheme", replace_text("dist/splash.html", "prefers-color-scheme: dark", "prefers-color-scheme: light"), "dark variables"),
    ("splash tagline before wordmark", swap_text("dist/splash.html", '<div class="wordmark">Zentrova</div>', '<div class="tagline">Chat with every top AI model</div>'), "body outline"),
    ("splash wordmark text changes", replace_text("dist/splash.html", ">Zentrova</div>", ">Zentrova Chat</div>"), ".wordmark text"),
    ("splash logo path changes", replace_text("dist/splash.html", 'src="logo.png"', 'src="/logo.png"'), "src=logo.png"),
    ("splash bar stops repeating", replace_text("dist/splash.html", "ease-in-out infinite", "ease-in-out"), ".bar lacks"),
    ("splash glow moves", replace_text("dist/splash.html", "circle at 50% 42%", "circle at 50% 50%"), "body::before lacks"),
    ("splash sweep ends early", replace_text("dist/splash.html", "translateX(340%)", "translateX(300%)"), "@keyframes sweep"),
    ("splash box-sizing skips pseudo-elements", replace_text("dist/splash.html", "*, *::before, *::after {", "* {"), "::before/::after"),
    ("splash loses a brace", replace_text("dist/splash.html", "gap: 5px;\n      }", "gap: 5px;\n"), "unbalanced"),
    ("index shows content", replace_text("dist/index.html", "<body>", "<body>\n  <p>Hi</p>"), "one comment and nothing else"),
    ("index title changes", replace_text("dist/index.html", "<title>Zentrova</title>", "<title>App</title>"), "index.html title"),
    ("logo turns RGB", edit_bytes("dist/logo.png", set_colour_type), "colour type 2"),
    ("logo data corrupted", edit_bytes("dist/logo.png", corrupt_idat), "bad CRC"),
    ("logo a byte short", edit_bytes("dist/logo.png", shrink_padding), "not 142907"),
    ("logo gradient reversed", edit_bytes("dist/logo.png", mirror_logo), "cyan to violet"),
    ("logo loses transparency", edit_bytes("dist/logo.png", lambda d: encode_png(669, 359, b"\x22\xd3\xee\xff" * 669 * 359, pad_to=len(d))), "not transparent"),
    ("window icon one pixel see-through", edit_bytes("icons/window-icon.rgba", set_pixel(4 * 500 + 3, 254)), "alpha below 255"),
    ("window icon truncated", edit_bytes("icons/window-icon.rgba", lambda d: d[:-4]), "not 4096"),
    ("window icon light corner", edit_bytes("icons/window-icon.rgba", lambda d: b"\xff\xff\xff\xff" + d[4:]), "not near-black"),
    ("window icon blank", edit_bytes("icons/window-icon.rgba", lambda d: b"\x0a\x0a\x0f\xff" * 1024), "shows no mark"),
    ("ico entry size lies", edit_bytes("icons/icon.ico", ico_entry_width(3, 40)), "says 40x48"),
    ("ico loses its 256 entry", edit_bytes("icons/icon.ico", ico_drop_last), "sizes are"),
    ("icns total length wrong", edit_bytes("icons/icon.icns", icns_bad_total), "icon.icns says"),
    ("icns entry holds the wrong size", edit_bytes("icons/icon.icns", icns_retag(b"ic07", b"ic08")), "ic08 entry is 128x128"),
    ("32px icon is really 128px", edit_bytes("icons/32x32.png", lambda d: (ROOT / "icons/128x128.png").read_bytes()), "32x32.png is 128x128"),
    ("app icon loses its round corners", edit_bytes("icons/128x128.png", opaque_png(128)), "top-left pixel"),
    ("source drawing is not SVG", edit_bytes("icons/mark.svg", lambda d: d.replace(b"http://www.w3.org/2000/svg", b"urn:x", 1)), "mark.svg root"),
]


class CommittedAssets(unittest.TestCase):
    def test_pass_every_check(self):
        self.assertEqual(check_assets.check(ROOT), [])

    def test_exit_status(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            copy_of(root)
            argv = ["check_assets.py", str(root)]
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
                self.assertEqual(check_assets.main(argv), 0)
                (root / "icons/window-icon.rgba").write_bytes(b"")
                self.assertEqual(check_assets.main(argv), 1)


    @unittest.skipUnless(shutil.which("rsvg-convert"), "rsvg-convert (librsvg2-bin) is not installed")
    def test_match_their_source_drawing(self):
        # A fresh render must reproduce the committed bytes: the outputs are
        # not stale and the render is deterministic.
        run = subprocess.run([sys.executable, str(ROOT / "tools" / "render_icons.py"), "--check"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)


class CheckerCatchesFaults(unittest.TestCase):
    def test_faults(self):
        for name, damage, words in FAULTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                root = Path(tmp)
                copy_of(root)
                damage(root)
                problems = check_assets.check(root)
                self.assertTrue(any(words in p for p in problems),
                                "%r not among %s" % (words, problems))


if __name__ == "__main__":
    unittest.main()
