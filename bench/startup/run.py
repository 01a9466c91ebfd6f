"""Start-up of zentrova-desktop-dev next to a minimal GTK + WebKitGTK program showing the same
splash page, alternating, several rounds. Both are measured from outside by the same signal:
the time from exec to the stand-in service receiving the request that follows the splash
page; and memory as the PSS of the program and its web engine processes once the service
page has loaded. Prints medians and the ratios (ours / reference).

  bench/startup/run.py --build build/default [--rounds 8]"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "lib"))
from desktop import Config, Desktop, clear_instance, wait_for  # noqa: E402


def descendants(pid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
    children = {}
    for line in out.split("\n"):
        if line.strip():
            p, pp = map(int, line.split())
            children.setdefault(pp, []).append(p)
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo += children.get(p, [])
    return found


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass
    return total


def measure(desktop, standin, args, identifier):
    clear_instance(identifier)
    standin.reset()
    start_ms = time.time() * 1000
    proc = subprocess.Popen(args, env=desktop.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        hit = wait_for(lambda: [r for r in standin.requests() if r["path"] == "/"], timeout=60,
                       interval=0.01, what="the service request")
        elapsed = hit[0]["time"] - start_ms
        time.sleep(2.0)  # the service page has loaded and settled
        pids = descendants(proc.pid)
        memory = pss_kib(pids)
        if os.environ.get("ZEN_BENCH_DETAIL"):
            for p in pids:
                name = open(f"/proc/{p}/comm").read().strip()
                print(f"    {name:24} {pss_kib([p]) / 1024:7.1f} MiB", file=sys.stderr)
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    return elapsed, memory


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    p.add_argument("--rounds", type=int, default=8)
    a = p.parse_args()
    build = os.path.abspath(a.build)
    config = Config.from_build(build)
    dev_id = config.dev_id
    ours = [config.dev]
    reference = [os.path.join(build, "bench", "startup-reference"), os.path.join(ROOT, "dist"),
                 config.dev_url + "/", config.cert]
    results = {"ours": [], "reference": []}
    with Desktop(handlers=False) as desktop, config.standin_server() as standin:
        for name, args in (("ours", ours), ("reference", reference)):
            measure(desktop, standin, args, dev_id)  # warm the page cache
        for _ in range(a.rounds):
            for name, args in (("ours", ours), ("reference", reference)):
                results[name].append(measure(desktop, standin, args, dev_id))
    t = {k: statistics.median(v[0] for v in r) for k, r in results.items()}
    m = {k: statistics.median(v[1] for v in r) for k, r in results.items()}
    print(f"start-up, exec to the request after the splash page (median of {a.rounds}):")
    print(f"  zentrova-desktop-dev  {t['ours']:8.1f} ms   PSS {m['ours'] / 1024:7.1f} MiB")
    print(f"  minimal reference     {t['reference']:8.1f} ms   PSS {m['reference'] / 1024:7.1f} MiB")
    print(f"  ratio time {t['ours'] / t['reference']:.3f}   ratio memory {m['ours'] / m['reference']:.3f}"
          "   (target: both at most 1.05)")


if __name__ == "__main__":
    main()
