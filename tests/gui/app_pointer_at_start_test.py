#!/usr/bin/python3
"""A main window that opens under a pointer standing still over its control bar: the tooltip
there shows and stays, and no tooltip window comes and goes. (The framework once held such a
pointer where the window was made, 40,20 off where it stood; the tooltip of the button at that
point covered it, hid because of it and showed again, three or four times a second for as long
as the pointer stood still.)

Usage: app_pointer_at_start_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (MENU, click_song, close_start_up_tip, fail, quit_program, read_log,  # noqa: E402
                         search_windows, shot, start, wait_log, window_origin, xdo)

# The window opens centred: 1200 x 760 at 40,20 on the 1280 x 800 screen.
ORIGIN = (40, 20)
# On the control bar's "play" button.
POINTER = (ORIGIN[0] + 63, ORIGIN[1] + MENU + 31)
WATCH_SECONDS = 4


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-pointer-")
    try:
        song = click_song(home, 60)
        xdo("mousemove", *POINTER)
        p = start(home, song)
        if not wait_log(home, p, "Startup completed.", timeout=90):
            fail("start-up did not complete", read_log(home))
        close_start_up_tip(home)
        wid, origin = window_origin()
        if wid is None or origin != ORIGIN:
            fail("the main window is not at %s but %s" % (ORIGIN, origin), read_log(home))
        # Every showing of a tooltip is a window of its own named "tooltip".
        tooltips = set()
        deadline = time.time() + WATCH_SECONDS
        while time.time() < deadline:
            tooltips |= set(search_windows("--name", "^tooltip$"))
            time.sleep(0.1)
        shot("pointer_at_start.png")
        if not tooltips:
            fail("no tooltip showed over the control bar", read_log(home))
        if len(tooltips) > 2:
            fail("%d tooltip windows came and went in %d s while the pointer stood still"
                 % (len(tooltips), WATCH_SECONDS), read_log(home))
        quit_program(home, p)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
