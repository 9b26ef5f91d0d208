#!/usr/bin/python3
"""Starts lyrovant-views on its tabs and checks what they show: the static spectrogram of the test
signal and the live one of the sweep (which keeps scrolling), the chroma strips of the generated
chord sequence, and, once its tab is clicked (a tab is built when first shown), the stereo test
signal in the OpenGL waveform view (its own test checks the view in detail). Saves a screenshot
of each tab.

Usage: views_program_test.py PATH_TO_LYROVANT_VIEWS SCREENSHOT_FOLDER
"""
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (PROGRAM, click_at, crop_stat, difference, fail, find_window, start_program,  # noqa: E402
                         window_shot_until, xdo)

TITLE = "Lyrovant views"
MIN_WIDTH = 600  # the framework's small hidden windows share the title
TAB_BAR = 30  # the tabbed component's bar above the page
MARGIN = 12   # the page's border around its views
OPENGL_TAB = 230  # the middle of the "OpenGL waveform" tab, from the window's left


def open_page(name, *args):
    p = start_program([PROGRAM, "--page", name] + list(args))
    window = find_window(TITLE, timeout=60, min_width=MIN_WIDTH)
    if window is None:
        fail("lyrovant-views showed no window for the %s tab" % name)
    return p, window


def views_shot_until(name, done, timeout=60):
    return window_shot_until(TITLE, name, done, timeout, min_width=MIN_WIDTH)


def resident_megabytes(pid):
    with open("/proc/%d/status" % pid) as status:
        return next(int(line.split()[1]) // 1024 for line in status if line.startswith("VmRSS:"))


def quit_views(p):
    """Asks the program to quit as a desktop would; it stops its feeder thread and ends with 0."""
    p.send_signal(signal.SIGINT)
    try:
        code = p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        fail("lyrovant-views did not quit")
    if code != 0:
        fail("lyrovant-views quit with exit code %d" % code)


def geometry(x, y, w, h):
    return "%dx%d+%d+%d" % (w, h, x, y)


# A misspelt page is refused rather than showing another tab.
refused = subprocess.run([PROGRAM, "--page", "Chromaa"], capture_output=True, text=True, timeout=60)
if refused.returncode != 2 or "Spectrogram, Chroma, OpenGL waveform" not in refused.stderr:
    fail("an unknown page was not refused (exit code %d)" % refused.returncode, refused.stderr)

# Spectrogram: the static picture on the left, the live one on the right (window coordinates,
# a little inside each view).
p, window = open_page("Spectrogram")
_, _, _, w, h = window
top, height = TAB_BAR + MARGIN + 20, h - TAB_BAR - 2 * MARGIN - 40
left = geometry(MARGIN + 20, top, w // 2 - MARGIN - 40, height)
right = geometry(w // 2 + 20, top, w // 2 - MARGIN - 40, height)


def static_partials(path):
    # The plasma scale's dark blue with brighter partials over it.
    return crop_stat(path, left, "standard_deviation") >= 0.03 and crop_stat(path, left, "maxima") >= 0.5


def live_trace(path):
    # Black with the sweep's coloured trace.
    return crop_stat(path, right, "maxima") >= 0.3


first, drawn = views_shot_until("views_spectrogram_a.png", lambda path: static_partials(path) and live_trace(path))
if not drawn:
    fail("the static spectrogram shows no partials" if not static_partials(first) else "the live spectrogram is blank")
# The live view draws about 43 columns a second.
second, moved = views_shot_until("views_spectrogram.png", lambda path: difference(first, path, right) > 0.0)
if not moved:
    fail("the live spectrogram does not move")
if difference(first, second, left) != 0.0:
    fail("the static spectrogram changed on its own")
quit_views(p)

# Chroma: strips of inferno colours on the grey background, below the recognised chords. The
# other tabs are built when first shown: the OpenGL waveform tab's 10-minute stereo signal
# (212 MB of samples) is not made yet.
p, window = open_page("Chroma", "--seconds", "600")
strips = geometry(MARGIN + 20, TAB_BAR + MARGIN + 40, w - 2 * MARGIN - 40, h - TAB_BAR - 2 * MARGIN - 60)
_, shown = views_shot_until("views_chroma.png", lambda path: crop_stat(path, strips, "standard_deviation") >= 0.05)
if not shown:
    fail("the chroma view shows no strips")
resident_mb = resident_megabytes(p.pid)
if resident_mb > 150:
    fail("the OpenGL waveform tab was built before it was shown (%d MB resident)" % resident_mb)

# OpenGL waveform, reached by its tab: two bands of the test signal on black (the page's top
# strip, grey with the chord names on the chroma tab, is black above the upper band).
wid, x, y, _, _ = find_window(TITLE, min_width=MIN_WIDTH)
xdo("windowactivate", "--sync", wid)
click_at((x + OPENGL_TAB, y + TAB_BAR // 2))
page = geometry(MARGIN, TAB_BAR + MARGIN, w - 2 * MARGIN, h - TAB_BAR - 2 * MARGIN)
page_top = geometry(MARGIN, TAB_BAR + MARGIN, w - 2 * MARGIN, 20)
_, shown = views_shot_until("views_opengl_waveform.png",
                            lambda path: crop_stat(path, page_top, "maxima") < 0.1 and crop_stat(path, page, "maxima") >= 0.5)
if not shown:
    fail("the OpenGL waveform view is blank after its tab was clicked")
quit_views(p)
print("OK")
