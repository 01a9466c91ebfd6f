"""Runs local_bridge_test (a C++ program) on a real virtual desktop with a mock notification
daemon, then checks that the embedded page's one allowed notify reached the daemon under the
program's identifier while the other window's was refused."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import Desktop, wait_for  # noqa: E402

IDENTIFIER = "ai.zentrova.local-bridge-test"


def main(binary):
    with Desktop(notification_daemon=True) as desktop:
        run = subprocess.run([binary], env=desktop.env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=120)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr[-4000:])
        failed = run.returncode != 0
        # The post runs on a background task: it may land just after the program ends.
        try:
            wait_for(desktop.notifications, timeout=10, what="the embedded page's notification")
        except AssertionError:
            pass
        time.sleep(0.3)
        calls = [(c["summary"], c["body"], c["hints"].get("desktop-entry"))
                 for c in desktop.notifications()]
        want = [("local probe main", "b", IDENTIFIER)]
        if calls == want:
            print("ok   one notification, from the window main")
        else:
            print(f"FAIL notifications\n     got  {calls}\n     want {want}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
