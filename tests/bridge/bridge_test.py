"""The script bridge of the real dev program under Xvfb, against the stand-in service: which
pages and frames may call which commands, the exact refusal texts, answers that arrive
intact whatever their characters, and a page under a strict content security policy."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import Config, Desktop, clear_instance, wait_for  # noqa: E402

CONFIG = Config(sys.argv[1:])
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
SHOTS = os.environ.get("ZEN_SCREENSHOT_DIR", "/tmp")

ODD_KEY = "plugin:x|\"'`\\</script><!--\u2028\u2029\u0000é😀"


def refusal(key):
    return f"Command {key} not allowed by ACL"


def refused(key):
    return {"key": key, "ok": False, "type": "string", "error": refusal(key)}


def allowed(key, value):
    return {"key": key, "ok": True, "value": value}


# Every frame or page that the policy does not cover tries the same three commands.
REFUSED_EVERYWHERE = [
    refused("plugin:notification|is_permission_granted"),
    refused("plugin:notification|request_permission"),
    refused("plugin:notification|notify"),
]


class Bridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        clear_instance(CONFIG.dev_id)
        cls.desktop = Desktop()
        cls.standin = CONFIG.standin_server(home=os.path.join(PAGES, "home.html"), root=PAGES)
        cls.app = subprocess.Popen([CONFIG.dev], env=cls.desktop.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            wait_for(lambda: any(r["body"].get("kind") == "end" for r in cls.reports()),
                     timeout=60, what="the pages' last report")
            cls.desktop.screenshot(os.path.join(SHOTS, "zentrova-bridge-end.png"))
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.app.poll() is None:
            cls.app.terminate()
            try:
                cls.app.wait(timeout=10)
            except subprocess.TimeoutExpired:
                cls.app.kill()
                cls.app.wait()
        cls.standin.close()
        cls.desktop.close()

    @classmethod
    def reports(cls):
        return [r for r in cls.standin.reports() if isinstance(r["body"], dict)]

    def probe(self, label):
        found = [r for r in self.reports() if r["body"].get("label") == label]
        self.assertEqual(len(found), 1, f"one report from {label}")
        self.assertEqual(found[0]["body"]["bridge"], "object", f"the bridge exists in {label}")
        return found[0]

    def test_production_page(self):
        report = self.probe("top")
        self.assertEqual(report["port"], CONFIG.port)
        expected = [
            allowed("plugin:notification|notify", None),
            allowed("plugin:notification|is_permission_granted", True),
            allowed("plugin:notification|request_permission", "granted"),
            refused("plugin:opener|open_url"),
            refused("plugin:window-state|save_window_state"),
            refused("plugin:deep-link|get_current"),
            # Keys are exact texts: letter case and spaces count.
            refused("plugin:notification|Notify"),
            refused("plugin:Notification|notify"),
            refused("plugin:notification|is_permission_granted "),
            # Keys without "plugin:" would be the application's own; it has none.
            {"key": "notify", "ok": False, "type": "string", "error": "Command notify not found"},
            {"key": "notification|notify", "ok": False, "type": "string",
             "error": "Command notification|notify not found"},
            # The refusal carries the key back whatever its characters.
            refused(ODD_KEY),
            {"key": "plugin:notification|is_permission_granted", "ok": False, "type": "string",
             "error": "invalid bridge message: args must be an object"},
            allowed("plugin:notification|is_permission_granted", True),
            # A lone surrogate cannot be read as text: the message is refused as a whole.
            {"key": "plugin:notification|notify\ufffd", "ok": False, "type": "string",
             "error": "invalid bridge message: not valid JSON"},
        ]
        results = report["body"]["results"]
        for i, (got, want) in enumerate(zip(results, expected)):
            with self.subTest(case=i, key=want["key"]):
                self.assertEqual(got, want)
        self.assertEqual(len(results), len(expected))
        # A refused call has no native side effect: nothing was opened outside.
        self.assertNotIn("https://example.org/opened-by-bridge", self.desktop.opened())

    def test_frames(self):
        frames = [r for r in self.reports() if r["body"].get("kind") == "frames"]
        self.assertEqual(frames[0]["body"]["done"],
                         sorted(["same-origin", "cross-origin", "sandboxed", "srcdoc"]))
        # A frame of the production site fits the grant by its own URL.
        self.assertEqual(self.probe("same-origin")["body"]["results"], [
            allowed("plugin:notification|is_permission_granted", True),
            allowed("plugin:notification|request_permission", "granted"),
            allowed("plugin:notification|notify", None),
        ])
        # Frames of other origins, and frames whose origin is not their URL's, get nothing.
        for label, port in (("cross-origin", CONFIG.alt_port), ("sandboxed", CONFIG.port),
                            ("srcdoc", CONFIG.port)):
            with self.subTest(frame=label):
                report = self.probe(label)
                self.assertEqual(report["port"], port)
                self.assertEqual(report["body"]["results"], REFUSED_EVERYWHERE)
        self.assertEqual(self.probe("sandboxed")["body"]["origin"], "null")
        self.assertEqual(self.probe("srcdoc")["body"]["href"], "about:srcdoc")
        # The engine never loads an http frame inside the https page, so it cannot call
        # anything at all.
        self.assertEqual([r for r in self.reports() if r["body"].get("label") == "http"], [])
        self.assertEqual([r for r in self.standin.requests() if r["port"] == CONFIG.http_port], [])

    def test_other_origin_in_the_window(self):
        report = self.probe("other-origin")
        self.assertEqual(report["port"], CONFIG.alt_port)
        self.assertEqual(report["body"]["href"], f"https://localhost:{CONFIG.alt_port}/t/other.html")
        self.assertEqual(report["body"]["results"], REFUSED_EVERYWHERE)
        # What a page writes into its message is never taken for where it comes from.
        forged = [r for r in self.reports() if r["body"].get("kind") == "forged"]
        self.assertEqual(forged[0]["body"]["reply"], {
            "id": 424242, "ok": False,
            "error": refusal("plugin:notification|is_permission_granted")})

    def test_strict_content_security_policy(self):
        self.assertEqual(self.probe("csp")["body"]["results"], [
            allowed("plugin:notification|is_permission_granted", True),
            allowed("plugin:notification|request_permission", "granted"),
            refused("plugin:opener|open_url"),
        ])
        self.assertEqual(self.desktop.opened(), [])

    def test_program_still_runs(self):
        self.assertIsNone(self.app.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
