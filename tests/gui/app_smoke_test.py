#!/usr/bin/python3
"""Starts the real program under X with a fresh HOME, waits for start-up to complete, asks it to
quit and checks the log; that first start opens the demo song, a later start without a last song
does not. Then shows that a start killed before completion is noticed by the next.

Usage: app_smoke_test.py PATH_TO_LYROVANT [screenshot.png]
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import clear_recent_files, start_program  # noqa: E402

PROGRAM = sys.argv[1]
SCREENSHOT = sys.argv[2] if len(sys.argv) > 2 else None

STARTUP_LINES = [
    "Lyrovant 5 5.2.00  ---  Build date: ",
    "CPU: ",
    "Device type:      ",
    "Loading AppSettings...",
    "    ...loaded",
    "Initializing data models...",
    "    ...initialized",
    "Initializing audio...",
    "Loading theme...",
    "    ...audio initialized",
    "Initializing player...",
    "Creating main window...",
    "    ...created",
    "Startup completed.",
    "Shutting down...",
    "Shut down.",
]


def fail(message, log=""):
    print("FAIL:", message)
    if log:
        print("---- log ----\n" + log)
    sys.exit(1)


def log_files(home):
    return sorted(glob.glob(os.path.join(home, ".config/Orvanix/Lyrovant/logs/*.txt")), key=os.path.getmtime)


def read_newest_log(home):
    files = log_files(home)
    return open(files[-1], encoding="utf-8", errors="replace").read() if files else ""


def start(home):
    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_CACHE_HOME", None)
    return start_program([PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def wait_for(home, text, process, timeout=60, logs_before=0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if len(log_files(home)) > logs_before and text in read_newest_log(home):
            return True
        if process.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def check_order(log, lines):
    position = 0
    for line in lines:
        found = log.find(line, position)
        if found < 0:
            fail("log line missing or out of order: %r" % line, log)
        position = found + len(line)


def check_demo_opened(home, log):
    """The demo song from the data folder, its song document in the user's song folder."""
    m = re.search(r"First start: opening the demo song (.*)", log)
    if not m:
        fail("the first start did not open the demo song", log)
    demo = m.group(1).strip()
    if not demo.endswith("/demo/Demo Song.ogg") or not os.path.isfile(demo):
        fail("unexpected demo song %r" % demo, log)
    expected = os.path.join(home, "Documents/Lyrovant/Songs/demo/Demo Song.song")
    if "Created Song file: '%s'" % expected not in log:
        fail("the demo's song document is not placed in the song folder", log)
    # The data folder may be read-only once installed: nothing is written beside the demo.
    if os.listdir(os.path.dirname(demo)) != ["Demo Song.ogg"]:
        fail("files appeared beside the demo song: %s" % os.listdir(os.path.dirname(demo)), log)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-")
    try:
        # A normal run: the first start, with no song named and none to reopen, shows the demo.
        p = start(home)
        if not wait_for(home, "Startup completed.", p):
            fail("no 'Startup completed.' (exit code %s)" % p.poll(), read_newest_log(home))
        if not wait_for(home, "Audio file finished loading", p):
            fail("the demo song did not load", read_newest_log(home))
        markers = glob.glob(os.path.join(home, ".config/Orvanix/Lyrovant/startup-*.txt"))
        if markers:
            fail("start-up marker left after completion: %s" % markers)
        if SCREENSHOT:
            subprocess.run(["import", "-window", "root", SCREENSHOT], check=False)
        p.send_signal(signal.SIGINT)
        try:
            code = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            fail("the program did not quit", read_newest_log(home))
        log = read_newest_log(home)
        if code != 0:
            fail("exit code %d" % code, log)
        check_order(log, STARTUP_LINES)
        if not log.rstrip().endswith("Shut down."):
            fail("'Shut down.' is not the last line", log)
        if not os.path.exists(os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")):
            fail("settings file not written at shutdown", log)
        check_demo_opened(home, log)

        # A later start with no last song (the recent files cleared) opens nothing.
        clear_recent_files(home)
        logs_before = len(log_files(home))
        p = start(home)
        if not wait_for(home, "Startup completed.", p, logs_before=logs_before):
            fail("the second start did not complete", read_newest_log(home))
        p.send_signal(signal.SIGINT)
        code = p.wait(timeout=30)
        log = read_newest_log(home)
        if code != 0:
            fail("exit code %d on the second start" % code, log)
        if "demo song" in log or "Created Song file" in log:
            fail("a start that is not the first opened the demo song", log)

        # A start killed before completion is noticed by the next start.
        logs_before = len(log_files(home))
        p = start(home)
        if not wait_for(home, "    ...created", p, logs_before=logs_before):
            fail("second start did not reach the main window", read_newest_log(home))
        p.kill()
        p.wait()
        if "Startup completed." in read_newest_log(home):
            fail("start-up completed before the kill; cannot test recovery")

        logs_before = len(log_files(home))
        p = start(home)
        if not wait_for(home, "Startup completed.", p, logs_before=logs_before):
            fail("start after the killed one did not complete", read_newest_log(home))
        p.send_signal(signal.SIGINT)
        code = p.wait(timeout=30)
        log = read_newest_log(home)
        check_order(log, ["Loading AppSettings...",
                          "Previous startup failed. Skipping automatic loading of the last song.",
                          "Startup completed.", "Shut down."])
        if code != 0:
            fail("exit code %d after recovery start" % code, log)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


main()
