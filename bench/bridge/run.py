"""Benchmark of the script bridge and of notifications, in the real dev program under Xvfb
against the stand-in service, with a mock notification daemon on a private session bus.

Prints, each beside a reference measured the same way on the same desktop:
  - round trips per second of a granted command awaited in a loop by a page, and of a
    refused one, beside a page's same-origin fetch on loopback;
  - notifications per second from `new Notification(...)` in a page until the daemon has
    received every one, beside Notify calls sent straight to the daemon over D-Bus;
and fails only when a notification is lost.

    bench/bridge/run.py --build build/default [--round-trips N] [--notifications M]
or with the GUI tests' arguments (--dev ... --standin ... as CTest passes them)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "lib"))
from desktop import Config, Desktop, clear_instance, wait_for  # noqa: E402


DIRECT_NOTIFY = r"""
import sys, time, dbus
bus = dbus.SessionBus()
server = dbus.Interface(bus.get_object("org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications"),
                        "org.freedesktop.Notifications")
count = int(sys.argv[1])
start = time.monotonic()
for i in range(count):
    server.Notify("Zentrova", 0, "", "direct %d" % i, str(i), [],
                  {"suppress-sound": dbus.Boolean(True)}, -1)
print(count / (time.monotonic() - start))
"""

COUNT_CALLS = r"""
import dbus
bus = dbus.SessionBus()
mock = dbus.Interface(bus.get_object("org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications"), "org.freedesktop.DBus.Mock")
print(len(mock.GetMethodCalls("Notify")))
"""


def notify_count(desktop):
    out = subprocess.run(["/usr/bin/python3", "-c", COUNT_CALLS], env=desktop.env,
                         capture_output=True, text=True, check=True).stdout
    return int(out)


def report(standin, kind, timeout):
    def find():
        for r in standin.reports():
            if isinstance(r["body"], dict) and r["body"].get("kind") == kind:
                return r["body"]
        return None
    return wait_for(find, timeout=timeout, interval=0.05, what=f"the page's {kind} report")


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--build")
    p.add_argument("--round-trips", type=int, default=2000)
    p.add_argument("--notifications", type=int, default=500)
    args, rest = p.parse_known_args(argv)
    config = Config.from_build(args.build) if args.build else Config(rest)

    tmp = tempfile.mkdtemp(prefix="zen-bench-bridge-")
    home = os.path.join(tmp, "bench.html")
    with open(os.path.join(HERE, "bench.html")) as f:
        page = f.read()
    with open(home, "w") as f:
        f.write(page.replace("__ROUND_TRIPS__", str(args.round_trips))
                .replace("__NOTIFICATIONS__", str(args.notifications)))

    clear_instance(config.dev_id)
    with Desktop(notification_daemon=True) as desktop, \
            config.standin_server(home=home, root=tmp) as standin:
        app = subprocess.Popen([config.dev], env=desktop.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        try:
            rates = report(standin, "rates", timeout=300)["rates"]
            sending = report(standin, "sending", timeout=60)["at"] / 1000.0
            want = args.notifications
            deadline = time.time() + 300
            while notify_count(desktop) < want and time.time() < deadline:
                time.sleep(0.05)
            delivered_at = time.time()
            time.sleep(1.0)  # anything beyond the count would be a duplicate
            delivered = notify_count(desktop)
        finally:
            app.terminate()
            app.wait(timeout=10)
        direct = float(subprocess.run(["/usr/bin/python3", "-c", DIRECT_NOTIFY, str(want)],
                                      env=desktop.env, capture_output=True, text=True,
                                      check=True).stdout)
    notify_rate = want / max(delivered_at - sending, 1e-6)

    rows = [
        ("bridge round trip, granted command", rates["granted"], "page fetch, loopback",
         rates["fetch"]),
        ("bridge round trip, refused command", rates["refused"], "page fetch, loopback",
         rates["fetch"]),
        ("notifications delivered", notify_rate, "Notify sent directly", direct),
    ]
    print(f"{'benchmark':<38} {'per second':>12}   {'reference':<22} {'per second':>12} {'ratio':>7}")
    for name, value, ref_name, ref in rows:
        print(f"{name:<38} {value:>12.0f}   {ref_name:<22} {ref:>12.0f} {value / ref:>7.2f}")
    print(f"notifications sent {want}, delivered {delivered}")
    if delivered != want:
        print("FAIL: notifications were lost or doubled")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
