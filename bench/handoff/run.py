#!/usr/bin/python3
"""Instant hand-off: how long a second launch of the real program takes from exec to exit,
side by side with the floor (bench/handoff/floor.c: connect, write the same message, exit).

The primary is the real program (the build's shipped variant, its own identifier) on a
private virtual display with a private session bus and private XDG folders. Launches of
the floor and of the program alternate, the order flipping every round, so that load from
the other engineers' work on the machine falls on both alike.

Usage: bench/handoff/run.py --build DIR [--rounds N]
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_RATIO = 3.0
TARGET_MS = 10.0


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} is not in {build}/CMakeCache.txt")


def socket_path(identifier):
    return "/tmp/" + identifier.replace(".", "_").replace("-", "_") + "_si.sock"


def someone_listens(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise SystemExit(f"timed out waiting for {what}")
        time.sleep(0.05)


class Primary:
    """The real program as the running instance, on Xvfb with a private session bus."""

    def __init__(self, program, path):
        self.tmp = tempfile.mkdtemp(prefix="zen-handoff-bench-")
        self.procs = []
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY")}
        for sub in ("data", "config", "cache", "run"):
            os.makedirs(os.path.join(self.tmp, sub), mode=0o700)
        env.update({"XDG_DATA_HOME": os.path.join(self.tmp, "data"),
                    "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
                    "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
                    "XDG_RUNTIME_DIR": os.path.join(self.tmp, "run"),
                    "NO_AT_BRIDGE": "1", "GTK_A11Y": "none"})
        self.env = env
        # Xvfb picks a free display itself and says which.
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp"], pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise SystemExit("Xvfb did not start")
        env["DISPLAY"] = f":{number}"
        self._spawn(["dbus-run-session", "--", program])
        wait_for(lambda: someone_listens(path), 30, "the primary's socket")

    def _spawn(self, args, **kw):
        self.procs.append(subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           start_new_session=True, **kw))

    def alive(self):
        return all(p.poll() is None for p in self.procs)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in reversed(self.procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def launch(argv, env):
    """Exec-to-exit of one launch, in milliseconds."""
    t0 = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env)
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter_ns() - t0) / 1e6
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv[0]} ended with {os.waitstatus_to_exitcode(status)}")
    return elapsed


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="the build folder")
    ap.add_argument("--rounds", type=int, default=400)
    ap.add_argument("--warmup", type=int, default=30)
    ap.add_argument("--program", help="another build of the program to launch second (same "
                    "identifier), to compare link variants; the primary stays the build's")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    primary_program = os.path.join(build, "bin", "zentrova-desktop")
    program = os.path.abspath(args.program) if args.program else primary_program
    floor = os.path.join(build, "bench", "handoff", "handoff-floor")
    for f in (primary_program, program, floor):
        if not os.access(f, os.X_OK):
            raise SystemExit(f"missing {f}: build zentrova-desktop and handoff-floor first")
    identifier = cache_value(build, "ZEN_APP_IDENTIFIER")
    path = socket_path(identifier)
    if someone_listens(path):
        raise SystemExit(f"an instance of {identifier} runs already ({path}); the benchmark "
                         "needs its own primary")

    primary = Primary(primary_program, path)
    try:
        # A launch that does not hand off would never end: check one first, with a timeout.
        subprocess.run([program], env=primary.env, timeout=10, check=True)
        env = primary.env
        # The floor writes the very message the program writes: same folder, same argv.
        floor_argv = [floor, path, program]
        program_argv = [program]
        for _ in range(args.warmup):
            launch(floor_argv, env)
            launch(program_argv, env)
        floor_ms, program_ms = [], []
        for i in range(args.rounds):
            if i % 2 == 0:
                floor_ms.append(launch(floor_argv, env))
                program_ms.append(launch(program_argv, env))
            else:
                program_ms.append(launch(program_argv, env))
                floor_ms.append(launch(floor_argv, env))
        if not primary.alive():
            raise SystemExit("the primary instance ended during the benchmark")
    finally:
        primary.close()

    def q(values, p):
        return statistics.quantiles(values, n=100)[p - 1]

    f_med, p_med = statistics.median(floor_ms), statistics.median(program_ms)
    ratio = p_med / f_med
    print(f"hand-off of a second launch ({args.rounds} rounds, identifier {identifier})")
    print(f"{'':24}{'median ms':>10}{'p10 ms':>10}{'p90 ms':>10}")
    print(f"{'floor (floor.c)':24}{f_med:10.3f}{q(floor_ms, 10):10.3f}{q(floor_ms, 90):10.3f}")
    print(f"{os.path.basename(program):24}{p_med:10.3f}{q(program_ms, 10):10.3f}"
          f"{q(program_ms, 90):10.3f}")
    print(f"ratio program/floor (medians): {ratio:.2f}")
    ok = ratio <= TARGET_RATIO and p_med < TARGET_MS
    print(f"target: at most {TARGET_RATIO:g}x the floor and under {TARGET_MS:g} ms: "
          f"{'met' if ok else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
