"""A real desktop for end-to-end tests: Xvfb with openbox, a private D-Bus session bus,
private XDG folders, a recording default URL handler, and helpers to drive the program.

Everything a test starts is stopped when the Desktop is closed. Run with Debian's python3.
"""
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


def stop_process(proc, timeout=10):
    """Ends a program the way a desktop session does (SIGTERM), killing it if it hangs."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Config:
    """What CTest passes to a GUI test: the programs and the build's settings."""

    def __init__(self, argv):
        import argparse
        p = argparse.ArgumentParser()
        for name in ("shipped", "dev", "standin", "cert", "key", "dev-url", "dev-id",
                     "shipped-id", "shipped-url"):
            p.add_argument("--" + name, required=True)
        args, self.rest = p.parse_known_args(argv)
        self.shipped, self.dev, self.standin = args.shipped, args.dev, args.standin
        self.cert, self.key = args.cert, args.key
        self.dev_url, self.dev_id = args.dev_url, args.dev_id
        self.shipped_id, self.shipped_url = args.shipped_id, args.shipped_url
        self.port = int(self.dev_url.rsplit(":", 1)[1])
        # The stand-in's other origins sit on the next ports.
        self.alt_port, self.http_port = self.port + 1, self.port + 2

    @classmethod
    def from_build(cls, build):
        """The same settings, read from a build folder (for the benchmarks)."""
        cache = {}
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep and ":" in key and not key.startswith(("//", "#")):
                    cache[key.split(":", 1)[0]] = value
        b = os.path.abspath(build)
        return cls([
            "--shipped", os.path.join(b, "bin", "zentrova-desktop"),
            "--dev", os.path.join(b, "bin", "zentrova-desktop-dev"),
            "--standin", os.path.join(b, "tools", "standin", "zentrova-standin"),
            "--cert", os.path.join(b, "standin", "standin-cert.pem"),
            "--key", os.path.join(b, "standin", "standin-key.pem"),
            "--dev-url", cache["ZEN_DEV_URL"], "--dev-id", cache["ZEN_DEV_IDENTIFIER"],
            "--shipped-id", cache["ZEN_APP_IDENTIFIER"], "--shipped-url", cache["ZEN_APP_URL"],
        ])

    def standin_server(self, **kw):
        return StandIn(self.standin, self.cert, self.key, port=self.port, alt_port=self.alt_port,
                       http_port=self.http_port, **kw)


def wait_for(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            what = what() if callable(what) else what
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


class Desktop:
    def __init__(self, window_manager=True, notification_daemon=False, handlers=True):
        self.tmp = tempfile.mkdtemp(prefix="zen-desktop-")
        self.procs = []
        self.env = dict(os.environ)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_DATA_HOME",
                    "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            self.env.pop(key, None)
        for sub in ("data", "config", "cache", "run", "home"):
            os.makedirs(os.path.join(self.tmp, sub), mode=0o700, exist_ok=True)
        self.env.update({
            "XDG_DATA_HOME": os.path.join(self.tmp, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "run"),
            "NO_AT_BRIDGE": "1",
            # Xvfb has only software GL, on which the engine's accelerated compositing paints
            # late and drops images; its non-composited path paints at once.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "GTK_A11Y": "none",
        })
        self.opened_log = os.path.join(self.tmp, "opened.log")
        try:
            self._start_x(window_manager)
            self._start_bus()
            if handlers:
                self.install_recording_handler()
            if notification_daemon:
                self._start_notification_daemon()
        except BaseException:
            self.close()
            raise

    # ---- set-up -------------------------------------------------------------------
    def _spawn(self, args, **kw):
        kw.setdefault("env", self.env)
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        p = subprocess.Popen(args, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def _start_x(self, window_manager):
        # Xvfb picks a free display itself and writes its number to the pipe, so tests that
        # run side by side never race for one.
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24",
                     "-nolisten", "tcp"], pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display
        if window_manager:
            self._start_window_manager()

    def _start_window_manager(self):
        log = os.path.join(self.tmp, "openbox.log")
        ready = lambda: subprocess.run(  # noqa: E731
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
            text=True).stdout.find("window id") >= 0
        # openbox now and then exits at start on a busy machine; a fresh one then comes up.
        for _ in range(3):
            wm = self._spawn(["openbox", "--sm-disable"], stderr=open(log, "w"))
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and wm.poll() is None:
                if ready():
                    return
                time.sleep(0.05)
        raise AssertionError("openbox did not start: " + open(log).read())

    def _start_bus(self):
        p = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                            "--print-pid=1"], env=self.env, capture_output=True, text=True,
                           check=True)
        address, pid = p.stdout.split("\n")[:2]
        self.bus_pid = int(pid)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address.strip()

    def _start_notification_daemon(self):
        self._spawn(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"])
        wait_for(lambda: "org.freedesktop.Notifications" in self.bus_names(),
                 what="notification daemon")

    def bus_names(self):
        p = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                           env=self.env, capture_output=True, text=True)
        return p.stdout

    def install_recording_handler(self):
        """Makes a recorder the default handler of http, https, mailto and tel."""
        apps = os.path.join(self.tmp, "data", "applications")
        os.makedirs(apps, exist_ok=True)
        recorder = os.path.join(self.tmp, "record-url")
        with open(recorder, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_log}'\n")
        os.chmod(recorder, 0o755)
        with open(os.path.join(apps, "zen-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    f"Exec={recorder} %u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;x-scheme-handler/tel;\n")
        with open(os.path.join(self.tmp, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in ("http", "https", "mailto", "tel"):
                f.write(f"x-scheme-handler/{s}=zen-recorder.desktop\n")

    # ---- observing ------------------------------------------------------------------
    def opened(self):
        try:
            with open(self.opened_log) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def notifications(self):
        """The Notify calls the mock daemon received: (app_name, summary, body, hints)."""
        p = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "notify_calls.py")],
                           env=self.env, capture_output=True, text=True)
        if p.returncode != 0:
            raise AssertionError(p.stderr)
        return json.loads(p.stdout)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       capture_output=True)
        return path

    def windows(self, name=None):
        args = ["xdotool", "search", "--onlyvisible"]
        args += ["--name", name] if name else ["--class", "."]
        p = subprocess.run(args, env=self.env, capture_output=True, text=True)
        return [int(w) for w in p.stdout.split()]

    def geometry(self, window):
        """Client-area geometry (x, y, width, height) and map/maximized state."""
        p = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True,
                           text=True, check=True)
        info = {}
        for line in p.stdout.splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                info[k.strip()] = v.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

    def wm_state(self, window):
        p = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], env=self.env,
                           capture_output=True, text=True)
        return p.stdout

    def active_window(self):
        p = subprocess.run(["xdotool", "getactivewindow"], env=self.env, capture_output=True,
                           text=True)
        return int(p.stdout) if p.stdout.strip() else None

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                              text=True)

    # ---- tear-down ------------------------------------------------------------------
    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        if getattr(self, "bus_pid", None):
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class StandIn:
    """The local stand-in service, on its fixed dev ports."""

    def __init__(self, binary, cert, key, home=None, root=None, port=8443, alt_port=8444,
                 http_port=8080, extra=()):
        self.port = port
        args = [binary, "--port", str(port), "--alt-port", str(alt_port), "--http-port",
                str(http_port), "--cert", cert, "--key", key, "--quiet"]
        if home:
            args += ["--home", home]
        if root:
            args += ["--root", root]
        args += list(extra)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        line = self.proc.stdout.readline()
        if "standin ready" not in line:
            self.close()
            raise AssertionError(f"stand-in did not start: {line!r}")
        self.ctx = ssl.create_default_context(cafile=cert)

    def get(self, path):
        with urllib.request.urlopen(f"https://localhost:{self.port}{path}", context=self.ctx,
                                    timeout=10) as r:
            return r.read().decode()

    def reset(self):
        req = urllib.request.Request(f"https://localhost:{self.port}/__reset", method="POST")
        urllib.request.urlopen(req, context=self.ctx, timeout=10).read()

    def requests(self):
        return [r for r in json.loads(self.get("/__requests")) if not r["path"].startswith("/__")]

    def reports(self):
        return json.loads(self.get("/__reports"))

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def socket_path(identifier):
    return "/tmp/" + identifier.replace(".", "_").replace("-", "_") + "_si.sock"


def clear_instance(identifier):
    path = socket_path(identifier)
    for p in (path,):
        try:
            os.unlink(p)
        except FileNotFoundError:
            pass


class AppTestCase(unittest.TestCase):
    """A test with a fresh desktop, the stand-in service and the dev program to launch.
    Subclasses set `config` to the module's Config."""

    config = None

    def setUp(self):
        clear_instance(self.config.dev_id)
        self.addCleanup(clear_instance, self.config.dev_id)
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.standin = self.config.standin_server()
        self.addCleanup(self.standin.close)

    def launch(self, *args):
        app = subprocess.Popen([self.config.dev, *args], env=self.desktop.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(self.stop, app)
        return app

    def stop(self, app):
        stop_process(app)
