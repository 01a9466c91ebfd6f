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
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "lib"))
from desktop import Config, Desktop, socket_path, wait_for  # noqa: E402

TARGET_RATIO = 3.0
TARGET_MS = 10.0


def someone_listens(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()


def start_primary(desktop, program, path):
    """The real program as the running instance; returns its process."""
    primary = subprocess.Popen([program], env=desktop.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    desktop.procs.append(primary)  # stopped with the desktop
    wait_for(lambda: someone_listens(path), timeout=30, what="the primary's socket")
    return primary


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
    identifier = Config.from_build(build).shipped_id
    path = socket_path(identifier)
    if someone_listens(path):
        raise SystemExit(f"an instance of {identifier} runs already ({path}); the benchmark "
                         "needs its own primary")

    # The primary runs on a virtual display with a private session bus and XDG folders.
    with Desktop(window_manager=False, handlers=False) as desktop:
        primary = start_primary(desktop, primary_program, path)
        # A launch that does not hand off would never end: check one first, with a timeout.
        subprocess.run([program], env=desktop.env, timeout=10, check=True)
        env = desktop.env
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
        if primary.poll() is not None:
            raise SystemExit("the primary instance ended during the benchmark")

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
