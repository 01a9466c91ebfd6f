"""Web notifications of the real dev program under Xvfb, posted to a mock notification daemon
on the private session bus: what the page's Notification does, what arrives as Notify calls
(title, body, sender, sound hints), what fails and posts nothing, and pages that the access
policy does not cover, including the service's page under a strict content security policy."""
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

SILENT = {"suppress-sound": True}


def posted(summary, body="", sound=None):
    return {"app_name": "Zentrova", "summary": summary, "body": body,
            "sound": sound or SILENT, "desktop-entry": CONFIG.dev_id, "other hints": []}


def seen(call):
    """What a Notify call carries that the program decides."""
    hints = call["hints"]
    sound = {k: hints[k] for k in ("sound-name", "suppress-sound") if k in hints}
    # Nothing else of the page's options (an icon, an image) reaches the desktop; the
    # sender's process id is libnotify's own.
    other = sorted(set(hints) - {"sound-name", "suppress-sound", "desktop-entry", "sender-pid"})
    return {"app_name": call["app_name"], "summary": call["summary"], "body": call["body"],
            "sound": sound, "desktop-entry": hints.get("desktop-entry"), "other hints": other}


def key(n):
    return (n["summary"], n["body"])


class Notifications(unittest.TestCase):
    def setUp(self):
        clear_instance(CONFIG.dev_id)
        self.desktop = Desktop(notification_daemon=True)
        self.addCleanup(self.desktop.close)

    def start(self, standin):
        self.addCleanup(standin.close)
        app = subprocess.Popen([CONFIG.dev], env=self.desktop.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
        self.addCleanup(self.stop, app)
        return app

    def stop(self, app):
        stop_process(app)

    def report(self, standin, kind, timeout=60):
        def find():
            found = [r for r in standin.reports()
                     if isinstance(r["body"], dict) and r["body"].get("kind") == kind]
            return found[0] if found else None
        return wait_for(find, timeout=timeout, what=f"the {kind} report")

    def test_page_notifications(self):
        standin = CONFIG.standin_server(home=os.path.join(PAGES, "home.html"), root=PAGES)
        app = self.start(standin)
        page = self.report(standin, "production")["body"]

        # The page's view of Notification.
        self.assertEqual(page["early"], "default")
        self.assertEqual(page["later"], "granted")
        self.assertEqual(page["assign"], {"isError": True, "message": "Readonly property"})
        self.assertEqual(page["afterAssign"], "granted")
        self.assertTrue(page["enumerable"])
        self.assertEqual(page["request"], "granted")
        self.assertEqual(page["options"], {"frozen": True, "title": "N1 title wins"})
        self.assertEqual(page["made"], {"members": [], "close": "undefined"})
        # The requests the service does not offer here exist for the policy but not for it.
        self.assertEqual(page["others"], {
            c: f"notification.{c} does not exist" for c in (
                "batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                "get_active", "get_pending", "list_channels", "permission_state",
                "register_action_types", "register_listener", "remove_active", "show")})
        # A notify that does not decode fails: an unhandled rejection, nothing posted.
        self.assertEqual(page["rejections"], ["invalid type for notification option `id`",
                                              "invalid type for notification option `title`"])

        expected = [
            posted("N1 title wins", "Title argument wins"),
            posted("N2 without new", "called as a function"),
            posted("Zentrova"),
            posted("", "N3 empty title"),
            posted("S1 default sound", sound={"sound-name": "message-new-instant"}),
            posted("S2 named sound", sound={"sound-name": "bell"}),
            posted("S3 empty sound"),
            posted("S4 nulls"),
            posted("N6 the other keys"),
            posted("N7 \"</script>\u2028😀", "line one\nline two"),
        ]
        # Two background workers post: the order on screen is not fixed.
        calls = wait_for(lambda: (c := self.desktop.notifications()) and len(c) >= len(expected)
                         and c, what="the page's notifications")
        other = self.report(standin, "other-origin")["body"]
        time.sleep(0.5)
        calls = [seen(c) for c in self.desktop.notifications()]
        self.assertEqual(sorted(calls, key=key), sorted(expected, key=key))

        # A page of another origin in the same window: refused, nothing posted, permission
        # never leaves "default".
        refusal = "Command plugin:notification|request_permission not allowed by ACL"
        self.assertEqual(other["early"], "default")
        self.assertEqual(other["request"], {"rejected": refusal})
        self.assertEqual(other["later"], "default")
        self.assertEqual(other["rejections"],
                         ["Command plugin:notification|notify not allowed by ACL"])
        self.assertEqual(other["origin"], f"https://localhost:{CONFIG.alt_port}")
        self.assertIsNone(app.poll())

    def test_strict_page_notify_button(self):
        standin = CONFIG.standin_server(home=os.path.join(PAGES, "strict_home.html"), root=PAGES)
        self.start(standin)
        self.report(standin, "ready")
        window = wait_for(lambda: self.desktop.windows("^Zentrova$"), what="the window")[0]
        x, y, w, h = self.desktop.geometry(window)
        # Moving the pointer over the page tells it where its viewport is on the screen.
        self.desktop.xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
        viewport = self.report(standin, "viewport")["body"]
        wait_for(lambda: [r for r in standin.reports() if isinstance(r["body"], dict)
                          and r["body"].get("kind") == "load" and r["body"]["page"] == "/strict"],
                 what="the strict page")
        time.sleep(0.3)
        self.desktop.xdotool("mousemove", "--sync", viewport["x"] + 116, viewport["y"] + 390)
        self.desktop.xdotool("click", 1)
        calls = wait_for(self.desktop.notifications, what="the Notify button's notification")
        self.desktop.screenshot(os.path.join(SHOTS, "zentrova-notification-strict.png"))
        self.assertEqual([seen(c) for c in calls],
                         [posted("New message", "Hello from Zentrova")])
        clicked = self.report(standin, "notify")
        self.assertEqual(clicked["body"]["ok"], True)
        self.assertEqual(clicked["body"]["page"], "/strict")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
