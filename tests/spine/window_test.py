"""The main window of the real program under Xvfb with openbox: title, maximized first
start, 1280x840 centred once restored, the 860x560 minimum, the desktop marker, and the
splash page's colours in light and dark appearance (by pixel samples)."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import Config, Desktop, clear_instance, wait_for, stop_process  # noqa: E402

CONFIG = Config(sys.argv[1:])
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
SHOTS = os.environ.get("ZEN_SCREENSHOT_DIR", "/tmp")


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    # srgb(r,g,b) or a colour name
    out = subprocess.run(["convert", "xc:" + out, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                          "info:"], capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split(","))


def region(path, x, y, w, h):
    """Rows of (r, g, b) pixels of a region."""
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                          "txt:-"], capture_output=True, text=True, check=True).stdout
    rows = [[None] * w for _ in range(h)]
    for line in out.splitlines()[1:]:
        where, rest = line.split(":", 1)
        px, py = (int(v) for v in where.split(","))
        hexpart = rest.split("#", 1)[1][:6]
        rows[py][px] = tuple(int(hexpart[i:i + 2], 16) for i in (0, 2, 4))
    return rows


def text_lines(rows):
    """The lines of text in a region: for each run of rows holding pixels far from the
    region's most common colour, that colour and the pixel farthest from it."""
    from collections import Counter
    ground = Counter(p for row in rows for p in row).most_common(1)[0][0]
    dist = lambda p: sum(abs(a - b) for a, b in zip(p, ground))  # noqa: E731
    lines, current = [], None
    for row in rows:
        far = max(row, key=dist)
        if dist(far) > 60:
            current = far if current is None or dist(far) > dist(current) else current
        elif current is not None:
            lines.append(current)
            current = None
    return ground, lines


def towards(ground, pixel, colour):
    """True when `pixel` lies on the way from `ground` to `colour`: antialiased text, or text
    still fading in (the engine stops animating the page once the hand-off's navigation has
    started, so the rise-in may stay part-way)."""
    shares = [(g - p) / (g - c) for g, p, c in zip(ground, pixel, colour) if abs(g - c) > 40]
    return bool(shares) and min(shares) > 0.3 and max(shares) - min(shares) < 0.1


class MainWindow(unittest.TestCase):
    def setUp(self):
        clear_instance(CONFIG.dev_id)
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def start(self, binary, extra_env=None):
        env = dict(self.desktop.env)
        env.update(extra_env or {})
        app = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.stop, app)
        window = wait_for(lambda: self.desktop.windows("^Zentrova$"), what="the main window")[0]
        return app, window

    def stop(self, app):
        stop_process(app)

    def test_geometry_title_and_marker(self):
        with CONFIG.standin_server(home=os.path.join(PAGES, "home.html"), root=PAGES) as standin:
            app, window = self.start(CONFIG.dev)
            wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.desktop.wm_state(window),
                     what="maximized at first start")
            # The marker is set before the page's first script, in the top frame only.
            reports = wait_for(lambda: [r for r in standin.reports()
                                        if r.get("body", r).get("kind") == "marker"][:3]
                               if len([r for r in standin.reports()
                                       if r.get("body", r).get("kind") == "marker"]) >= 3 else None,
                               what="marker reports")
            bodies = sorted((r.get("body", r)["where"], r.get("body", r)["value"]) for r in reports)
            self.assertEqual(bodies, [("frame", "undefined"), ("frame", "undefined"), ("top", "true")])
            # The title stays the app's whatever the page's title.
            self.assertEqual(self.desktop.windows("^Zentrova$"), [window])
            self.assertEqual(self.desktop.windows("Not the app"), [])

            self.desktop.xdotool("windowactivate", "--sync", window)
            subprocess.run(["wmctrl", "-i", "-r", hex(window), "-b",
                            "remove,maximized_vert,maximized_horz"], env=self.desktop.env, check=True)
            wait_for(lambda: "MAXIMIZED" not in self.desktop.wm_state(window), what="restored")
            x, y, w, h = wait_for(lambda: (g := self.desktop.geometry(window))[2] == 1280 and g,
                                  what="1280 wide")
            self.assertEqual((w, h), (1280, 840))
            self.assertLessEqual(abs(x + w / 2 - 960), 2, "centred horizontally")
            self.assertLessEqual(abs(y + h / 2 - 540), 40, "centred vertically (frame aside)")

            self.desktop.xdotool("windowsize", "--sync", window, 400, 300)
            time.sleep(0.5)
            _, _, w, h = self.desktop.geometry(window)
            self.assertGreaterEqual(w, 860)
            self.assertGreaterEqual(h, 560)
            self.assertEqual(app.poll(), None)

    def splash_check(self, name, path, geometry, bg, fg, subtle):
        """What is wrong with a screenshot of the splash page, or None; and its glow."""
        x, y, w, h = geometry
        # Corners of the view: beyond the glow's reach, the plain background.
        bottom = y + h - 3
        for px, py in ((x + 3, bottom), (x + w - 4, bottom)):
            if pixel(path, px, py) != bg:
                return f"{name} background at {px},{py} is {pixel(path, px, py)}", 0
        # Under the logo's edge near the centre: the wordmark, then the tagline, then the track.
        cx, cy = x + w // 2, y + h // 2
        ground, lines = text_lines(region(path, cx - 110, cy, 220, 110))
        word = [i for i, p in enumerate(lines) if towards(ground, p, fg)]
        tag = [i for i, p in enumerate(lines) if towards(ground, p, subtle)]
        if not (word and tag and word[0] < tag[-1]):
            return f"{name}: wordmark and tagline colours in {lines} on {ground}", 0
        # The logo, from the asset scheme: its cyan end shows above the wordmark.
        logo = region(path, cx - 100, cy - 110, 200, 110)
        if not any(b - r > 100 for row in logo for (r, _, b) in row):
            return f"{name}: no logo above the wordmark", 0
        sample = pixel(path, cx - 300, y + int(h * 0.42))
        glow = sum(abs(a - b) for a, b in zip(sample, bg))
        if glow <= 10:
            return f"{name}: no glow at the glow's centre line", 0
        return None, glow

    def test_splash_colours(self):
        expected = {
            "light": ({}, (0xff, 0xff, 0xff), (0x0f, 0x17, 0x2a), (0x94, 0xa3, 0xb8)),
            "dark": ({"GTK_THEME": "Adwaita:dark"}, (0x0a, 0x0a, 0x0f), (0xf8, 0xfa, 0xfc),
                     (0x6b, 0x72, 0x80)),
        }
        glow = {}
        for name, (env, bg, fg, subtle) in expected.items():
            # The service holds its answer, so the splash page stays on screen; the page is
            # checked once it has painted and risen in, which a slow build takes longer for.
            with CONFIG.standin_server(home=os.path.join(PAGES, "home.html"), root=PAGES,
                                       extra=["--home-delay-ms", "15000"]):
                app, window = self.start(CONFIG.dev, env)
                path = os.path.join(SHOTS, f"zentrova-splash-{name}.png")
                deadline = time.monotonic() + 12
                while True:
                    time.sleep(0.5)
                    self.desktop.screenshot(path)
                    problem, glow[name] = self.splash_check(
                        name, path, self.desktop.geometry(window), bg, fg, subtle)
                    if problem is None or time.monotonic() > deadline:
                        break
                self.stop(app)
            self.assertIsNone(problem)
        self.assertGreater(glow["dark"], glow["light"] * 0.9, "the dark glow is stronger")

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
