#!/usr/bin/python3
"""Starts lyrovant-views on its OpenGL waveform tab (a generated stereo song) and checks its
screenshots: the whole 10-minute song fills two bands, channel 0 (the louder) at the bottom; a
short range (fewer samples than pixels, drawn as a connected line) shows in both bands too. The
view logs its context status once, not once per frame.

Usage: views_gl_waveform_test.py PATH_TO_LYROVANT_VIEWS SCREENSHOT_FOLDER
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import PROGRAM, crop_stat, fail, find_window, start_program, wait_gone, window_shot_until  # noqa: E402

TITLE = "Lyrovant views"
MIN_WIDTH = 600  # the framework's small hidden windows share the title
WIDTH, HEIGHT = 1000, 430
TAB_BAR = 30  # the tabbed component's bar above the page
PAGE = HEIGHT - TAB_BAR
# The page's halves in the window's screenshot: channel 0 below, channel 1 above.
LOWER = "%dx%d+0+%d" % (WIDTH, PAGE // 2, TAB_BAR + PAGE // 2)
UPPER = "%dx%d+0+%d" % (WIDTH, PAGE // 2, TAB_BAR)


def run(name, args):
    """Runs the program with args until both bands show; the brightness (mean grey, 0..1) of the
    page's lower and upper half and the program's error output."""
    with tempfile.TemporaryFile("w+") as errors:
        p = start_program([PROGRAM, "--page", "OpenGL waveform", "--size", "%dx%d" % (WIDTH, HEIGHT)] + args,
                          stdout=subprocess.DEVNULL, stderr=errors)
        if find_window(TITLE, timeout=60, min_width=MIN_WIDTH) is None:
            errors.seek(0)
            fail("no window (exit code %s)" % p.poll(), errors.read())

        def both_bands(path):
            # A band is drawn when its pixels are not all black (a 1-px line lights about 0.5 %).
            return crop_stat(path, LOWER) > 0.002 and crop_stat(path, UPPER) > 0.002

        path, drawn = window_shot_until(TITLE, name, both_bands, timeout=30, min_width=MIN_WIDTH)
        p.kill()
        p.wait()
        wait_gone(TITLE)
        errors.seek(0)
        log = errors.read()
        if not drawn:
            fail("%s: the two bands were not drawn (see %s)" % (name, path), log)
        return crop_stat(path, LOWER), crop_stat(path, UPPER), log


def check_status_logged_once(name, log):
    lines = [line for line in log.splitlines() if line.strip()]
    status = [line for line in lines if line.startswith("GLSL: v")]
    if len(status) != 1:
        fail("%s: expected one context status line, got %d" % (name, len(status)), log)
    if any("renderOpenGL" in line for line in lines):
        fail("%s: the view logs its frames" % name, log)


def main():
    # The whole song: min/max pairs per pixel column. Channel 0 (0.8 of full scale) fills more of
    # its band than channel 1 (0.3).
    lower, upper, log = run("views_gl_whole_song.png", ["--seconds", "600"])
    print("whole song: lower band %.3f, upper band %.3f" % (lower, upper))
    check_status_logged_once("whole song", log)
    if lower < 1.5 * upper:
        fail("channel 0 is not the lower, louder band (lower %.3f, upper %.3f)" % (lower, upper), log)

    # 441 samples over 1000 pixels: one vertex per sample, a connected line in each band.
    lower, upper, log = run("views_gl_short_range.png", ["--seconds", "20", "--range", "10", "10.01"])
    print("short range: lower band %.3f, upper band %.3f" % (lower, upper))
    check_status_logged_once("short range", log)
    print("1 passed, 0 failed")


main()
