"""The process around the window: the prologue (closed standard descriptors, SIGPIPE, the
main thread's name) and the start-up fault of a shell that cannot start."""
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import Config, Desktop, clear_instance, wait_for  # noqa: E402

CONFIG = Config(sys.argv[1:])


class Process(unittest.TestCase):
    def test_prologue(self):
        clear_instance(CONFIG.shipped_id)
        with Desktop(handlers=False) as desktop:
            # All three standard descriptors closed by the launcher.
            app = subprocess.Popen(["sh", "-c", 'exec "$0" <&- >&- 2>&-', CONFIG.shipped],
                                   env=desktop.env, start_new_session=True)
            try:
                wait_for(lambda: desktop.windows("^Zentrova$"), what="the window")
                for fd in (0, 1, 2):
                    self.assertEqual(os.readlink(f"/proc/{app.pid}/fd/{fd}"), "/dev/null", fd)
                with open(f"/proc/{app.pid}/comm") as f:
                    self.assertEqual(f.read().strip(), "main")
                with open(f"/proc/{app.pid}/status") as f:
                    ignored = int([l for l in f if l.startswith("SigIgn:")][0].split()[1], 16)
                self.assertTrue(ignored & (1 << (signal.SIGPIPE - 1)), "SIGPIPE ignored")
            finally:
                app.terminate()
                self.assertEqual(app.wait(timeout=10), 0, "a terminated app ends normally")
            self.assertFalse(os.path.exists(
                "/tmp/" + CONFIG.shipped_id.replace(".", "_").replace("-", "_") + "_si.sock"),
                "the exit clean-up removed the socket")

    def test_no_display_is_a_start_up_fault(self):
        clear_instance(CONFIG.shipped_id)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        p = subprocess.run([CONFIG.shipped], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, -signal.SIGABRT)
        self.assertTrue(p.stderr.startswith("error while running the Zentrova desktop app: "),
                        p.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
