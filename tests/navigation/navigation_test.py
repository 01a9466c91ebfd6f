"""The navigation policy, the splash hand-off and the link-click script in the real dev
program under Xvfb, against the local stand-in service.

The desktop has no window manager: openbox takes Alt+click for moving windows, and these
tests need that click to reach the page. Pages under pages/ are served by the stand-in at
/t/. control.html runs the tests' commands (it reads them back from the stand-in's report
list) and reports clicks, unhandled rejections and its own loads.
"""
import http.server
import itertools
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import Config, Desktop, clear_instance, wait_for  # noqa: E402

CONFIG = Config(sys.argv[1:])
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
SHOTS = os.environ.get("ZEN_SCREENSHOT_DIR", "/tmp")
PORT, ALT, HTTP = CONFIG.port, CONFIG.alt_port, CONFIG.http_port
REFUSED = "Command plugin:opener|open_url not allowed by ACL"

# control.html's links: 200 x 36 CSS pixels, centres at x 116 and these y.
LINKS = {name: 82 + 44 * n for n, name in enumerate(
    ["other", "http", "ends", "mailto", "tel", "asset", "alt", "splash", "blank", "js", "nested",
     "shadow", "handled", "dyn"])}
# The stand-in's chat page (tools/standin/README.md).
CHAT = {"plain": 82, "blank": 126, "mailto": 170, "tel": 214, "js": 258, "local": 302}


class Redirector:
    """https://localhost:PORT/to?u=URL answers with a redirect to URL: on the production
    host (any port counts), with the stand-in's certificate, which the dev program trusts."""

    def __init__(self):
        self.paths = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.paths.append(self.path)
                query = urllib.parse.urlsplit(self.path).query
                self.send_response(302)
                self.send_header("Location", urllib.parse.parse_qs(query)["u"][0])
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CONFIG.cert, CONFIG.key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def to(self, url):
        return f"https://localhost:{self.port}/to?u={urllib.parse.quote(url, safe='')}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Navigation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(window_manager=False)
        try:
            cls.record_asset_scheme()
            # Where the page's viewport starts in the window: below the menu bar. A click
            # at a known window point on a page that reports the click tells it.
            cls.view_offset = (0, 0)
            probe = cls()
            try:
                probe.start(home="control.html")
                page = probe.page()
                probe.desktop.xdotool("mousemove", "--window", probe.window, 500, 700, "click", 1)
                click = wait_for(lambda: probe.reports("click", id=page["id"]),
                                 what="the probe click")[0]
                cls.view_offset = (500 - click["x"], 700 - click["y"])
            finally:
                probe.doCleanups()
        except BaseException:
            cls.desktop.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    @classmethod
    def record_asset_scheme(cls):
        """The recording handler also takes the app's own asset scheme, so that handing an
        embedded page outside shows in opened()."""
        d = cls.desktop
        entry = os.path.join(d.tmp, "data", "applications", "zen-nav-recorder.desktop")
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Asset recorder\n"
                    f"Exec={os.path.join(d.tmp, 'record-url')} %u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/zentrova-app;\n")
        with open(os.path.join(d.tmp, "config", "mimeapps.list"), "a") as f:
            f.write("x-scheme-handler/zentrova-app=zen-nav-recorder.desktop\n")

    # ---- one run of the program ------------------------------------------------------
    def start(self, home=None, extra=()):
        open(self.desktop.opened_log, "w").close()
        clear_instance(CONFIG.dev_id)
        self.standin = CONFIG.standin_server(
            home=os.path.join(PAGES, home) if home else None, root=PAGES, extra=list(extra))
        self.addCleanup(self.standin.close)
        self.addCleanup(self.standin.proc.stdout.close)
        self.seq = itertools.count(1)
        self.err = open(os.path.join(self.desktop.tmp, "app.err"), "w+")
        self.app = subprocess.Popen([CONFIG.dev], env=self.desktop.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=self.err,
                                    start_new_session=True)
        self.addCleanup(self.stop)
        self.window = wait_for(lambda: self.desktop.windows("^Zentrova$"), timeout=60,
                               what="the main window")[0]

    def stop(self):
        if self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        self.err.seek(0)
        err = self.err.read()
        self.err.close()
        self.assertIn(self.app.returncode, (0, -15), f"the program ended badly: {err}")

    # ---- observing -------------------------------------------------------------------
    def reports(self, kind=None, **match):
        out = []
        for r in self.standin.reports():
            body = r["body"]
            if isinstance(body, dict) and (kind is None or body.get("kind") == kind) and all(
                    body.get(k) == v for k, v in match.items()):
                out.append(body)
        return out

    def documents(self):
        """The pages the stand-in served, in order, as (port, path with query)."""
        return [(r["port"], r["path"] + ("?" + r["query"] if r["query"] else ""))
                for r in self.standin.requests()
                if not r["path"].startswith("/static/") and r["path"] != "/favicon.ico"]

    def page(self, where=None):
        """The control page on screen (its last load), waiting for one at `where`."""
        def latest():
            ready = self.reports("ready")
            if ready and (where is None or ready[-1]["href"].startswith(where)):
                return ready[-1]
            return None
        return wait_for(latest, what=f"a control page at {where or 'any address'}")

    def send(self, page, kind, **body):
        body.update(kind=kind, to=page["id"], seq=next(self.seq))
        request = urllib.request.Request(f"https://localhost:{PORT}/__report",
                                         data=json.dumps(body).encode(), method="POST")
        urllib.request.urlopen(request, context=self.standin.ctx, timeout=10).read()
        return body["seq"]

    def still_on(self, page):
        """The same document answers: the window did not leave it."""
        seq = self.send(page, "ping")
        try:
            return wait_for(lambda: self.reports("pong", id=page["id"], seq=seq), timeout=8)[0]
        except AssertionError:
            return None

    def wait_opened(self, expected, settle=0.5):
        wait_for(lambda: len(self.desktop.opened()) >= len(expected), timeout=20,
                 what=f"{expected} handed outside")
        time.sleep(settle)  # nothing more follows
        self.assertEqual(self.desktop.opened(), expected)

    def glow_sample(self, name):
        """A pixel of the view where the splash page's glow shows (left of the logo)."""
        shot = self.desktop.screenshot(os.path.join(SHOTS, name))
        x, y, w, h = self.desktop.geometry(self.window)
        ox, oy = self.view_offset
        out = subprocess.run(["convert", shot, "-crop", f"1x1+{x + ox + 450}+{y + oy + 300}",
                              "-depth", "8", "txt:-"], capture_output=True, text=True,
                             check=True).stdout
        hexpart = out.splitlines()[1].split("#", 1)[1][:6]
        return tuple(int(hexpart[i:i + 2], 16) for i in (0, 2, 4))

    def click(self, y, x=116, keys=()):
        for key in keys:
            self.desktop.xdotool("keydown", key)
        ox, oy = self.view_offset
        self.desktop.xdotool("mousemove", "--window", self.window, x + ox, y + oy, "click", 1)
        for key in keys:
            self.desktop.xdotool("keyup", key)

    # ---- the splash hand-off ---------------------------------------------------------
    def test_splash_then_service_once(self):
        # The service holds its answer, so the splash page is on screen meanwhile.
        self.start(home="control.html", extra=["--home-delay-ms", "2500"])
        wait_for(lambda: self.documents(), what="the service asked for")
        time.sleep(1.0)  # past the splash page's rise-in
        splash = self.glow_sample("zentrova-nav-splash.png")
        self.assertGreater(sum(abs(v - 255) for v in splash), 10,
                           "the splash page's glow is on screen while the service answers")
        self.page(f"https://localhost:{PORT}/")
        time.sleep(3)  # time for a second hand-off, if one were coming
        self.assertEqual(self.glow_sample("zentrova-nav-service.png"), (255, 255, 255))
        self.assertEqual(self.documents(), [(PORT, "/")])
        self.assertEqual(self.desktop.opened(), [])

    def test_service_pages_named_splash_send_the_window_home(self):
        # "/" bounces to /splash.html?x=1#f (counts: back to "/"), then to /t/nosplash.html
        # (does not count), which moves on to /t/deep/splash.html (counts: back to "/").
        self.start(home="chain.html")
        wait_for(lambda: len(self.reports("home")) >= 3, timeout=20, what="three visits home")
        time.sleep(2.5)
        self.assertEqual(self.documents(), [
            (PORT, "/"), (PORT, "/splash.html?x=1"), (PORT, "/"), (PORT, "/t/nosplash.html"),
            (PORT, "/t/deep/splash.html"), (PORT, "/")])
        self.assertEqual([r["step"] for r in self.reports("home")], [0, 1, 2])
        self.assertEqual(self.desktop.opened(), [])

    # ---- navigations the policy decides ----------------------------------------------
    def test_link_clicks(self):
        # A user's click is decided before any request leaves.
        self.start(home="control.html")
        page = self.page()
        refused = [
            ("other", "https://example.org/x"),
            ("http", f"http://localhost:{HTTP}/t/http-click"),
            ("ends", f"https://evillocalhost:{PORT}/"),
            ("mailto", "mailto:someone@example.org"),
            ("tel", "tel:+15551234567"),
            ("asset", "zentrova-app://localhost/index.html"),
        ]
        opened = []
        for name, url in refused:
            with self.subTest(link=name):
                self.click(LINKS[name])
                opened.append(url)
                self.wait_opened(opened)
                self.assertIsNotNone(self.still_on(page), "the window stays on its page")
        self.assertEqual(self.documents(), [(PORT, "/")], "no request left for refused clicks")

        # Allowed: the production host on another port, then the embedded splash page,
        # whose hand-off brings the window back to the service.
        self.click(LINKS["alt"])
        alt_page = self.page(f"https://localhost:{ALT}/t/control.html")
        self.click(LINKS["splash"])
        self.page(f"https://localhost:{PORT}/")
        self.assertEqual(self.documents(), [(PORT, "/"), (ALT, f"/t/control.html?base={PORT}"),
                                            (PORT, "/")])
        self.assertIsNone(self.still_on(alt_page))
        self.assertEqual(self.desktop.opened(), opened)

    def test_script_navigations(self):
        # Script navigations wait for the response (or the failure) to be decided.
        self.start(home="control.html")
        page = self.page()
        refused = [
            "https://example.org/x",
            f"http://localhost:{PORT}/",
            f"http://localhost:{HTTP}/t/http-script",
            f"https://evillocalhost:{PORT}/",
            "mailto:someone@example.org",
            "tel:+15551234567",
            "zentrova-app://localhost/index.html",
        ]
        for n, url in enumerate(refused):
            with self.subTest(url=url):
                self.send(page, "do", url=url)
                self.wait_opened(refused[:n + 1])
                self.assertIsNotNone(self.still_on(page), "the window stays on its page")
        # Addresses no default handler could take, and new windows: cancelled, nothing
        # handed outside.
        for step in ({"url": "about:blank"}, {"action": "blob"}, {"url": "data:text/html,data"},
                     {"action": "popup", "popup": "https://example.org/popup"},
                     {"action": "popup", "popup": f"https://localhost:{PORT}/t/popup"}):
            with self.subTest(**step):
                self.send(page, "do", **step)
                time.sleep(1)
                self.assertIsNotNone(self.still_on(page), "the window stays on its page")
        self.assertEqual([r["opened"] for r in self.reports("popup")], [False, False])
        self.assertEqual(self.desktop.windows("."), [self.window])
        self.assertNotIn((PORT, "/t/popup"), self.documents())
        self.assertEqual(self.desktop.opened(), refused)

        # Allowed: the splash page (its hand-off sends the window to the service again) and
        # the production host on another port.
        self.send(page, "do", url="zentrova-app://localhost/splash.html")
        wait_for(lambda: self.page()["id"] != page["id"], what="the service after the splash page")
        self.assertEqual(self.documents()[-1], (PORT, "/"))
        self.send(self.page(), "do", url=f"https://localhost:{ALT}/about")
        wait_for(lambda: self.documents()[-1] == (ALT, "/about"), what="/about on the other port")
        time.sleep(0.5)
        self.assertEqual(self.desktop.opened(), refused)

    def test_redirects(self):
        # Every hop is decided: a production address that redirects off the host (a
        # sign-in page of another site, say) opens outside; one that stays on it loads.
        self.start(home="control.html")
        redirector = Redirector()
        self.addCleanup(redirector.close)
        page = self.page()
        self.send(page, "do", url=redirector.to("https://example.org/script"))
        self.wait_opened(["https://example.org/script"])
        self.assertIsNotNone(self.still_on(page))
        self.send(page, "do", action="href", href=redirector.to("https://example.org/click"))
        self.assertIsNotNone(self.still_on(page))
        self.click(LINKS["dyn"])
        self.wait_opened(["https://example.org/script", "https://example.org/click"])
        self.assertIsNotNone(self.still_on(page))
        self.send(page, "do", url=redirector.to(f"https://localhost:{ALT}/t/control.html"))
        self.page(f"https://localhost:{ALT}/t/control.html")
        self.assertEqual(len(redirector.paths), 3)
        self.assertEqual(len(self.desktop.opened()), 2)

    def test_frames(self):
        # A frame's own loads are not the window's: they stay inside the page, and nothing
        # is handed outside, whether they load or fail.
        self.start(home="control.html")
        page = self.page()
        beacon = ("<script>navigator.sendBeacon('https://localhost:%d/__report',"
                  " JSON.stringify({kind: 'framed', what: '%s'}))</script>")
        link = ("<body style='margin:0'><a href='https://example.org/in-frame'"
                " style='display:block;width:200px;height:36px;background:#fee'>in a frame</a>")
        frames = [
            # The dev program trusts the stand-in's certificate for localhost only: the
            # stand-in's other host fails inside its frame.
            {"src": f"https://127.0.0.1:{ALT}/about"},
            {"src": "about:blank"},
            {"srcdoc": beacon % (PORT, "srcdoc")},
            {"src": "data:text/html," + urllib.parse.quote(link + beacon % (PORT, "data"))},
        ]
        sent = [self.send(page, "do", action="frame", **frame) for frame in frames]
        wait_for(lambda: len(self.reports("framed")) == 2, what="the frames' documents")
        # Every frame but the failing one fires its load event; about:blank's too.
        loads = wait_for(lambda: len(r := self.reports("frame-load")) == len(sent) - 1 and r,
                         what="the frames' load events")
        self.assertEqual(sorted(r["n"] for r in loads), sent[1:])
        self.assertEqual(sorted(r["what"] for r in self.reports("framed")), ["data", "srcdoc"])
        time.sleep(0.5)
        self.assertEqual(self.desktop.opened(), [])
        self.assertIsNotNone(self.still_on(page))
        # A user's click inside a frame is the user's: it opens outside, not in the frame.
        # Frames sit at (300, 64) in CSS pixels, the last one on top.
        self.click(82, x=400)
        self.wait_opened(["https://example.org/in-frame"])
        self.assertEqual(len(self.reports("framed")), 2, "the frame kept its document")
        self.assertIsNotNone(self.still_on(page))

    # ---- the link-click script ---------------------------------------------------------
    def test_link_click_script(self):
        self.start(home="control.html")
        page = self.page()
        # Taken over: the default is prevented and the request to open the link is
        # refused to every page, so the page sees an unhandled rejection and nothing opens.
        taken = [("blank", ()), ("other", ("ctrl",)), ("other", ("shift",)), ("nested", ()),
                 ("shadow", ())]
        for name, keys in taken:
            with self.subTest(link=name, keys=keys):
                before = len(self.reports("rejection", id=page["id"]))
                self.click(LINKS[name], keys=keys)
                rejections = wait_for(
                    lambda: len(r := self.reports("rejection", id=page["id"])) > before and r,
                    timeout=5, what="the refused request")
                self.assertEqual(rejections[-1]["message"], REFUSED)
                self.assertTrue(self.reports("click", id=page["id"])[-1]["prevented"])
        time.sleep(0.5)
        self.assertEqual(self.desktop.opened(), [])
        self.assertIsNotNone(self.still_on(page))

        # Left alone: Alt and Meta clicks, other protocols and clicks the page handled itself
        # take their default course. A plain link's is the window's navigation, which the
        # policy sends outside; a new window's is nothing at all (no new windows).
        self.click(LINKS["other"], keys=("alt",))
        self.wait_opened(["https://example.org/x"])
        self.click(LINKS["js"])
        self.assertEqual(self.still_on(page)["title"], "js link clicked")
        self.click(LINKS["blank"], keys=("alt",))
        self.send(page, "do", action="meta-click", link="blank")
        self.send(page, "do", action="meta-click", link="other")
        self.wait_opened(["https://example.org/x"] * 2)
        self.click(LINKS["js"], keys=("shift",))
        self.click(LINKS["handled"])
        self.assertIsNotNone(self.still_on(page))
        clicks = self.reports("click", id=page["id"])[-7:]
        self.assertEqual([(c["alt"], c["meta"], c["shift"], c["prevented"]) for c in clicks], [
            (True, False, False, False),   # Alt, #other
            (False, False, False, False),  # #js
            (True, False, False, False),   # Alt, #blank
            (False, True, False, False),   # Meta, #blank
            (False, True, False, False),   # Meta, #other
            (False, False, True, False),   # Shift, #js
            (False, False, False, True),   # #handled: prevented by the page, not by us
        ])
        time.sleep(0.5)
        self.assertEqual(len(self.reports("rejection", id=page["id"])), len(taken))
        self.assertEqual(self.desktop.opened(), ["https://example.org/x"] * 2)

    def test_link_click_script_on_the_chat_page(self):
        self.start()
        wait_for(lambda: self.reports("load"), what="the chat page")
        self.desktop.screenshot(os.path.join(SHOTS, "zentrova-nav-chat.png"))
        for name, keys in (("blank", ()), ("plain", ("ctrl",)), ("plain", ("shift",))):
            self.click(CHAT[name], keys=keys)
        self.click(CHAT["js"])
        time.sleep(1)
        self.assertEqual(self.desktop.opened(), [])
        self.click(CHAT["plain"], keys=("alt",))
        self.wait_opened(["https://example.org/plain"])
        # Still the chat page: its same-site link works where it should be.
        self.click(CHAT["local"])
        wait_for(lambda: (PORT, "/about") in self.documents(), what="/about")
        self.assertEqual(self.documents(), [(PORT, "/"), (PORT, "/about")])
        self.assertEqual(len(self.reports("load")), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
