"""Single instance with the real dev program under Xvfb with openbox and the stand-in service:
a second launch hands over and exits 0, and the running window comes forward without a
reload; a stale socket file is recovered; another user's listener and another user's peer
get nothing; bad messages are dropped; simultaneous launches leave one primary."""
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import AppTestCase, Config, socket_path, wait_for  # noqa: E402

CONFIG = Config(sys.argv[1:])
PATH = socket_path(CONFIG.dev_id)
SHOTS = os.environ.get("ZEN_SCREENSHOT_DIR", "/tmp")
# How long a window that should stay where it is gets to (wrongly) come forward.
SETTLE = 1.5

# Run as another user: listens at the socket path and prints the size of each connection's
# content when that connection ends.
OTHER_LISTENER = r"""
import os, socket, sys
path = sys.argv[1]
s = socket.socket(socket.AF_UNIX)
s.bind(path)
s.listen(8)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    n = 0
    while True:
        b = c.recv(65536)
        if not b:
            break
        n += len(b)
    c.close()
    print("got", n, flush=True)
"""

# Run as another user: connects, writes a valid message and closes. The listener may close
# the connection before the write, which is the point.
OTHER_SENDER = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
print("connected", flush=True)
try:
    s.sendall(b"/home/other\0\0/usr/bin/zentrova")
except (BrokenPipeError, ConnectionResetError):
    pass
s.close()
"""


def send(message):
    """What another launch of the same user does: connect, write, close."""
    s = socket.socket(socket.AF_UNIX)
    s.connect(PATH)
    s.sendall(message)
    s.close()


def make_stale_socket():
    """A bound socket nobody listens on, as an instance that crashed leaves behind."""
    s = socket.socket(socket.AF_UNIX)
    s.bind(PATH)
    s.close()


class Handoff(AppTestCase):
    config = CONFIG

    def loads(self):
        return [r for r in self.standin.reports() if r.get("body", r).get("kind") == "load"]

    def start_primary(self):
        """The running instance, with the service page loaded."""
        app = self.launch()
        window = wait_for(lambda: self.desktop.windows("^Zentrova$"), what="the main window")[0]
        wait_for(self.loads, what="the service page")
        return app, window

    def second_launch(self, *args):
        p = subprocess.run([CONFIG.dev, *args], env=self.desktop.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
        return p.returncode

    # ---- observing the window -----------------------------------------------------------
    def map_state(self, window):
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.desktop.env,
                             capture_output=True, text=True).stdout
        return next((line.split(":", 1)[1].strip() for line in out.splitlines()
                     if "Map State" in line), "")

    def forward(self, window):
        return self.map_state(window) == "IsViewable" and self.desktop.active_window() == window

    def minimize(self, window):
        self.desktop.xdotool("windowminimize", "--sync", window)
        wait_for(lambda: self.map_state(window) != "IsViewable", what="the window minimized")
        self.assertIn("_NET_WM_STATE_HIDDEN", self.desktop.wm_state(window))

    def assert_stays_back(self, window, why):
        time.sleep(SETTLE)
        self.assertNotEqual(self.map_state(window), "IsViewable", why)
        self.assertNotEqual(self.desktop.active_window(), window, why)

    def other_window(self):
        """Another application's window, made the active one."""
        p = subprocess.Popen(["xmessage", "-name", "zen-other", "-geometry", "+100+100",
                              "another application"], env=self.desktop.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        self.addCleanup(self.stop, p)
        def find():
            out = self.desktop.xdotool("search", "--onlyvisible", "--classname", "zen-other")
            return [int(w) for w in out.stdout.split()]
        other = wait_for(find, what="the other window")[0]
        self.desktop.xdotool("windowactivate", "--sync", other)
        wait_for(lambda: self.desktop.active_window() == other, what="the other window active")
        return other

    def service_requests(self):
        return [(r["method"], r["path"], r["query"]) for r in self.standin.requests()]

    # ---- tests --------------------------------------------------------------------------
    def test_second_launch_brings_the_window_forward_without_reloading(self):
        app, window = self.start_primary()
        self.assertTrue(os.path.exists(PATH), "the primary made its socket")
        requests = self.service_requests()
        for how in ("minimized", "behind another window"):
            with self.subTest(how):
                if how == "minimized":
                    self.minimize(window)
                else:
                    self.other_window()
                    self.assertNotEqual(self.desktop.active_window(), window)
                self.assertEqual(self.second_launch(), 0)
                wait_for(lambda: self.forward(window), what="the window shown and focused")
                self.assertEqual(self.desktop.windows("^Zentrova$"), [window],
                                 "the second launch made no window of its own")
        self.desktop.screenshot(os.path.join(SHOTS, "zentrova-handoff-forward.png"))
        time.sleep(SETTLE)
        self.assertEqual(self.service_requests(), requests, "the page was not reloaded")
        self.assertEqual(len(self.loads()), 1)
        self.assertIsNone(app.poll())
        # The exit clean-up removes the socket.
        self.stop(app)
        self.assertFalse(os.path.exists(PATH))

    def test_messages_that_bring_the_window_forward(self):
        app, window = self.start_primary()
        cases = [
            ("an empty message (connect and close)", b""),
            ("no pair of NULs", b"/home/u"),
            ("a launch with arguments", b"/home/u\0\0/usr/bin/zentrova\0--x\0\0y"),
        ]
        for name, message in cases:
            with self.subTest(name):
                self.minimize(window)
                send(message)
                wait_for(lambda: self.forward(window), what="the window forward")
        self.assertIsNone(app.poll())

    def test_messages_that_are_dropped(self):
        app, window = self.start_primary()
        os.chmod(PATH, 0o777)  # so that another user can connect at all
        cases = [("invalid UTF-8", lambda: send(b"/home/u\0\0/usr/bin/zentrova\0\xff")),
                 ("a truncated sequence", lambda: send(b"/home/u\0\0prog\xe2\x82")),
                 ("an overlong NUL", lambda: send(b"/home/u\xc0\x80\xc0\x80prog"))]
        if os.geteuid() == 0:  # another user's peer needs root to set up
            cases.append(("a valid message from another user", self.send_as_nobody))
        for name, act in cases:
            with self.subTest(name):
                self.minimize(window)
                act()
                self.assert_stays_back(window, f"{name} must not bring the window forward")
                # The listener goes on: the next good message is served.
                send(b"")
                wait_for(lambda: self.forward(window), what="the window forward afterwards")
        self.assertIsNone(app.poll())

    def send_as_nobody(self):
        p = subprocess.run(["/usr/bin/python3", "-c", OTHER_SENDER, PATH], user="nobody",
                           group="nogroup", capture_output=True, text=True, timeout=10)
        self.assertEqual(p.stdout.strip(), "connected", p.stderr)

    def test_stale_socket_is_recovered(self):
        make_stale_socket()
        app = self.launch()
        window = wait_for(lambda: self.desktop.windows("^Zentrova$"), what="the main window")[0]
        wait_for(self.loads, what="the service page")
        self.assertIsNone(app.poll(), "the launch became the primary")
        # It listens now: a later launch hands over to it.
        self.minimize(window)
        self.assertEqual(self.second_launch(), 0)
        wait_for(lambda: self.forward(window), what="the window forward")

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run a listener as another user")
    def test_listener_of_another_user_makes_the_launch_independent(self):
        listener = subprocess.Popen(["/usr/bin/python3", "-c", OTHER_LISTENER, PATH],
                                    user="nobody", group="nogroup", stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True,
                                    start_new_session=True)
        self.addCleanup(self.stop, listener)
        self.assertEqual(listener.stdout.readline().strip(), "ready")
        self.assertEqual(os.stat(PATH).st_uid, 65534)

        app = self.launch()
        window = wait_for(lambda: self.desktop.windows("^Zentrova$"), what="its own window")[0]
        wait_for(self.loads, what="the service page")
        time.sleep(SETTLE)
        self.assertIsNone(app.poll(), "the launch runs on its own")
        self.assertEqual(self.desktop.windows("^Zentrova$"), [window])

        # An independent instance's exit removes the file at the path all the same.
        self.stop(app)
        self.assertFalse(os.path.exists(PATH))
        listener.terminate()
        received = [int(line.split()[1]) for line in listener.stdout.read().split("\n")
                    if line.startswith("got")]
        self.assertEqual([n for n in received if n], [], "nothing was sent to the other user")

    def test_simultaneous_launches_leave_one_primary(self):
        launches = [self.launch() for _ in range(8)]
        wait_for(lambda: sum(p.poll() is not None for p in launches) >= 7, timeout=60,
                 what="seven launches to end")
        ended = [p for p in launches if p.poll() is not None]
        running = [p for p in launches if p.poll() is None]
        self.assertEqual([p.returncode for p in ended], [0] * 7)
        self.assertEqual(len(running), 1)
        wait_for(lambda: self.desktop.windows("^Zentrova$"), what="the main window")
        wait_for(self.loads, what="the service page")
        time.sleep(SETTLE)
        self.assertEqual(len(self.desktop.windows("^Zentrova$")), 1)
        self.assertIsNone(running[0].poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
