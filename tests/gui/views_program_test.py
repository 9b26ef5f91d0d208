#!/usr/bin/python3
"""Starts lyrovant-views on each of its tabs and checks what they show: the static spectrogram of
the test signal and the live one of the sweep (which keeps scrolling), the chroma strips of the
generated chord sequence, and the stereo test signal in the OpenGL waveform view (its own test
checks the view in detail). Saves a screenshot of each tab.

Usage: views_program_test.py PATH_TO_LYROVANT_VIEWS SCREENSHOT_FOLDER
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import PROGRAM, crop_stat, difference, fail, find_window, start_program, window_shot  # noqa: E402

TITLE = "Lyrovant views"
TAB_BAR = 30  # the tabbed component's bar above the page
MARGIN = 12   # the page's border around its views


def open_page(name):
    p = start_program([PROGRAM, "--page", name])
    window = find_window(TITLE, timeout=60, min_width=600)
    if window is None:
        fail("lyrovant-views showed no window for the %s tab" % name)
    return p, window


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


# Spectrogram: the static picture on the left, the live one on the right (window coordinates,
# a little inside each view).
p, window = open_page("Spectrogram")
_, _, _, w, h = window
top, height = TAB_BAR + MARGIN + 20, h - TAB_BAR - 2 * MARGIN - 40
left = geometry(MARGIN + 20, top, w // 2 - MARGIN - 40, height)
right = geometry(w // 2 + 20, top, w // 2 - MARGIN - 40, height)
time.sleep(2.0)  # the live view draws about 43 columns a second
_, first = window_shot(window, "views_spectrogram_a.png")
time.sleep(1.0)
_, second = window_shot(window, "views_spectrogram.png")
# The static picture: the plasma scale's dark blue with brighter partials over it.
if crop_stat(second, left, "standard_deviation") < 0.03 or crop_stat(second, left, "maxima") < 0.5:
    fail("the static spectrogram shows no partials")
# The live picture: black with the sweep's coloured trace.
if crop_stat(second, right, "maxima") < 0.3:
    fail("the live spectrogram is blank")
if difference(first, second, right) == 0.0:
    fail("the live spectrogram does not move")
if difference(first, second, left) != 0.0:
    fail("the static spectrogram changed on its own")
quit_views(p)

# Chroma: strips of inferno colours on the grey background, below the recognised chords.
p, window = open_page("Chroma")
time.sleep(1.0)
_, chroma = window_shot(window, "views_chroma.png")
strips = geometry(MARGIN + 20, TAB_BAR + MARGIN + 40, w - 2 * MARGIN - 40, h - TAB_BAR - 2 * MARGIN - 60)
if crop_stat(chroma, strips, "standard_deviation") < 0.05:
    fail("the chroma view shows no strips")
quit_views(p)

# OpenGL waveform: two bands of the test signal on black.
p, window = open_page("OpenGL waveform")
time.sleep(2.0)
_, waveform = window_shot(window, "views_opengl_waveform.png")
if crop_stat(waveform, geometry(MARGIN, TAB_BAR + MARGIN, w - 2 * MARGIN, h - TAB_BAR - 2 * MARGIN), "maxima") < 0.5:
    fail("the OpenGL waveform view is blank")
quit_views(p)
print("OK")
