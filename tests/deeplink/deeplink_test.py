"""Deep-link sign-in with the real dev program under Xvfb with openbox and the stand-in
service: a sign-in link given to a second launch, or to the first launch, or opened through
the desktop's handler of zentrova: links (packaging/zentrova.desktop.in), ends with the
service's /auth/callback receiving the token as the link carried it and the page signed in."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import AppTestCase, Config, wait_for  # noqa: E402

CONFIG = Config(sys.argv[1:])
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SHOTS = os.environ.get("ZEN_SCREENSHOT_DIR", "/tmp")
LINK = "zentrova://auth?token=a+b%2Bc"
SETTLE = 1.5


class SignIn(AppTestCase):
    config = CONFIG

    def sessions(self):
        """The #session text of each load of the service page, in order."""
        return [r.get("body", r).get("session") for r in self.standin.reports()
                if r.get("body", r).get("kind") == "load"]

    def callbacks(self):
        return [r for r in self.standin.requests() if r["path"] == "/auth/callback"]

    def main_window(self):
        return wait_for(lambda: self.desktop.windows("^Zentrova$"), what="the main window")[0]

    def assert_signed_in(self):
        callback = wait_for(self.callbacks, what="the callback request")
        self.assertEqual([(r["method"], r["query"]) for r in callback],
                         [("GET", "token=a+b%2Bc")], "one callback with the link's query as is")
        wait_for(lambda: "Signed in as a b+c" in self.sessions(), what="the signed-in page")
        return callback[0]

    def test_link_to_the_running_instance(self):
        app = self.launch()
        window = self.main_window()
        wait_for(lambda: self.sessions() == ["Not signed in"], what="the service page")
        self.desktop.xdotool("windowminimize", "--sync", window)
        p = subprocess.run([CONFIG.dev, LINK], env=self.desktop.env, capture_output=True,
                           timeout=20)
        self.assertEqual(p.returncode, 0)
        self.assert_signed_in()
        wait_for(lambda: self.desktop.active_window() == window, what="the window focused")
        self.assertEqual(self.desktop.windows("^Zentrova$"), [window])
        self.desktop.screenshot(os.path.join(SHOTS, "zentrova-deeplink-signed-in.png"))
        self.assertEqual(self.sessions(), ["Not signed in", "Signed in as a b+c"])
        self.assertIsNone(app.poll())

    def test_link_at_the_first_launch(self):
        app = self.launch(LINK)
        self.main_window()
        self.assert_signed_in()
        time.sleep(SETTLE)
        # The link was acted on once, and the page ended signed in (the splash page's own
        # hand-off, had it come after, would have loaded the service base URL once more).
        self.assertEqual(len(self.callbacks()), 1)
        self.assertEqual(self.sessions()[-1], "Signed in as a b+c")
        self.assertIsNone(app.poll())

    def test_link_without_a_token_only_brings_the_window_forward(self):
        app = self.launch()
        window = self.main_window()
        wait_for(lambda: self.sessions() == ["Not signed in"], what="the service page")
        requests = len(self.standin.requests())
        self.desktop.xdotool("windowminimize", "--sync", window)
        p = subprocess.run([CONFIG.dev, "zentrova://auth?Token=x#token=y"], env=self.desktop.env,
                           capture_output=True, timeout=20)
        self.assertEqual(p.returncode, 0)
        wait_for(lambda: self.desktop.active_window() == window, what="the window focused")
        time.sleep(SETTLE)
        self.assertEqual(len(self.standin.requests()), requests, "no navigation")
        self.assertIsNone(app.poll())

    def test_link_opened_through_the_desktop_handler(self):
        """The packaged .desktop entry, made the default for zentrova: links, starts the program
        with the link; GIO opens the link the way a browser hands it over."""
        apps = os.path.join(self.desktop.tmp, "data", "applications")
        os.makedirs(apps, exist_ok=True)
        entry_id = CONFIG.dev_id + ".desktop"
        with open(os.path.join(ROOT, "packaging", "zentrova.desktop.in")) as f:
            entry = (f.read().replace("@EXEC@", CONFIG.dev).replace("@NAME@", "Zentrova (dev)")
                     .replace("@ID@", CONFIG.dev_id))
        with open(os.path.join(apps, entry_id), "w") as f:
            f.write(entry)
        subprocess.run(["desktop-file-validate", os.path.join(apps, entry_id)], check=True,
                       env=self.desktop.env)
        with open(os.path.join(self.desktop.tmp, "config", "mimeapps.list"), "a") as f:
            f.write(f"x-scheme-handler/zentrova={entry_id}\n")

        app = self.launch()
        self.main_window()
        wait_for(lambda: self.sessions() == ["Not signed in"], what="the service page")
        subprocess.run(["gio", "open", LINK], env=self.desktop.env, check=True, timeout=20)
        self.assert_signed_in()
        self.assertIsNone(app.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
