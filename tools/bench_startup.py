#!/usr/bin/python3
"""Times the program from launch to "Startup completed." in its log, with a fresh HOME each run.

Run on an X display, e.g.:
  xvfb-run -a -s "-screen 0 1280x800x24" tools/bench_startup.py build/bin/lyrovant [runs]
Target: below 1.5 s, of which the ten quiet 100 ms ticks before completion are 1.0 s.
"""
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

program = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
times = []
for _ in range(runs):
    home = tempfile.mkdtemp(prefix="lyrovant-bench-")
    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_CACHE_HOME", None)
    t0 = time.monotonic()
    p = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = None
    while time.monotonic() - t0 < 30 and p.poll() is None:
        logs = glob.glob(os.path.join(home, ".config/Orvanix/Lyrovant/logs/*.txt"))
        if logs and "Startup completed." in open(logs[0], errors="replace").read():
            elapsed = time.monotonic() - t0
            break
        time.sleep(0.005)
    p.send_signal(signal.SIGINT)
    p.wait(timeout=30)
    shutil.rmtree(home, ignore_errors=True)
    if elapsed is None:
        sys.exit("start-up did not complete")
    times.append(elapsed)

median = statistics.median(times)
print("start to 'Startup completed.': median %.3f s, min %.3f s, max %.3f s over %d runs (target < 1.5 s) %s"
      % (median, min(times), max(times), runs, "OK" if median < 1.5 else "SLOW"))
print("  of which the quiet-tick wait is 1.0 s; the rest is start-up work: %.3f s" % (median - 1.0))
