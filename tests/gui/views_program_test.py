#!/usr/bin/python3
"""Starts lyrovant-views on each of its tabs and checks what they show: the static spectrogram of
the test signal and the live one of the sweep (which keeps scrolling), then the chroma strips of
the generated chord sequence. Saves a screenshot of each tab.

Usage: views_program_test.py PATH_TO_LYROVANT_VIEWS SCREENSHOT_FOLDER
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import PROGRAM, crop_stat, difference, fail, find_window, start_program, window_shot  # noqa: E402

TITLE = "Lyrovant views"
TAB_BAR = 30  # the tabbed component's bar above the page
MARGIN = 12   # the page's border around its views


def open_page(name):
    p = start_program([PROGRAM, "--page", name])
    window = find_window(TITLE, timeout=60)
    if window is None:
        fail("lyrovant-views showed no window for the %s tab" % name)
    return p, window


def quit_views(p):
    p.terminate()
    try:
        p.wait(timeout=20)
    except Exception:
        p.kill()
        fail("lyrovant-views did not quit")


def page_area(window):
    """The page's views inside the window, as (x, y, w, h) on the screen."""
    _, x, y, w, h = window
    return x + MARGIN, y + TAB_BAR + MARGIN, w - 2 * MARGIN, h - TAB_BAR - 2 * MARGIN


def geometry(x, y, w, h):
    return "%dx%d+%d+%d" % (w, h, x, y)


# Spectrogram: the static picture on the left, the live one on the right.
p, window = open_page("Spectrogram")
x, y, w, h = page_area(window)
left = geometry(x, y, w // 2 - 8, h)
right = geometry(x + w // 2 + 8, y, w // 2 - 8, h)
time.sleep(2.0)  # the live view draws about 43 columns a second
_, first = window_shot(window, "views_spectrogram_a.png")
time.sleep(1.0)
_, second = window_shot(window, "views_spectrogram.png")
left_local = geometry(MARGIN, TAB_BAR + MARGIN, w // 2 - 8, h)
right_local = geometry(MARGIN + w // 2 + 8, TAB_BAR + MARGIN, w // 2 - 8, h)
if crop_stat(second, left_local, "standard_deviation") < 0.05:
    fail("the static spectrogram is blank")
if crop_stat(second, right_local, "standard_deviation") < 0.02:
    fail("the live spectrogram is blank")
if difference(first, second, right_local) == 0.0:
    fail("the live spectrogram does not move")
if difference(first, second, left_local) != 0.0:
    fail("the static spectrogram changed on its own")
quit_views(p)

# Chroma: strips of inferno colours on the grey background, below the recognised chords.
p, window = open_page("Chroma")
time.sleep(1.0)
_, chroma = window_shot(window, "views_chroma.png")
strips = geometry(MARGIN, TAB_BAR + MARGIN + 28, w - 2 * MARGIN, h - 40)
if crop_stat(chroma, strips, "standard_deviation") < 0.05:
    fail("the chroma view shows no strips")
quit_views(p)
print("OK")
