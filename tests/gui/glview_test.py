#!/usr/bin/python3
"""Starts lyrovant-glview (a generated stereo song in the OpenGL waveform view) and checks its
screenshots: the whole 10-minute song fills two bands, channel 0 (the louder) at the bottom; a
short range (fewer samples than pixels, drawn as a connected line) shows in both bands too. The
view logs its context status once, not once per frame.

Usage: glview_test.py PATH_TO_LYROVANT_GLVIEW SCREENSHOT_FOLDER
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import PROGRAM, crop_stat, fail, find_window, shot_until, start_program, wait_gone  # noqa: E402

TITLE = "Lyrovant GL waveform"
WIDTH, HEIGHT = 1000, 400


def run(name, args):
    """Runs the program with args until both bands show; the window's screenshot, the brightness
    (mean grey, 0..1) of its lower and upper half and the program's error output."""
    with tempfile.TemporaryFile("w+") as errors:
        p = start_program([PROGRAM, "--size", "%dx%d" % (WIDTH, HEIGHT)] + args,
                          stdout=subprocess.DEVNULL, stderr=errors)
        window = find_window(TITLE, timeout=60)
        if window is None:
            errors.seek(0)
            fail("no window (exit code %s)" % p.poll(), errors.read())
        # The window is placed after it first appears: take its geometry with each screenshot.
        seen = {}

        def both_bands(path):
            _, x, y, w, h = find_window(TITLE, timeout=5) or window
            seen.update(window="%dx%d+%d+%d" % (w, h, x, y),
                        lower="%dx%d+%d+%d" % (w, h // 2, x, y + h // 2),  # channel 0
                        upper="%dx%d+%d+%d" % (w, h // 2, x, y))
            # A band is drawn when its pixels are not all black (a 1-px line lights about 0.5 %).
            return crop_stat(path, seen["lower"]) > 0.002 and crop_stat(path, seen["upper"]) > 0.002

        path, drawn = shot_until(name, both_bands, timeout=30)
        p.kill()
        p.wait()
        wait_gone(TITLE)
        errors.seek(0)
        log = errors.read()
        if not drawn:
            fail("%s: the two bands were not drawn (see %s)" % (name, path), log)
        cropped = path.replace(".png", "_window.png")
        subprocess.run(["convert", path, "-crop", seen["window"], "+repage", cropped], check=True)
        return crop_stat(path, seen["lower"]), crop_stat(path, seen["upper"]), log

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
    lower, upper, log = run("glview_whole_song.png", ["--seconds", "600"])
    print("whole song: lower band %.3f, upper band %.3f" % (lower, upper))
    check_status_logged_once("whole song", log)
    if lower < 1.5 * upper:
        fail("channel 0 is not the lower, louder band (lower %.3f, upper %.3f)" % (lower, upper), log)

    # 441 samples over 1000 pixels: one vertex per sample, a connected line in each band.
    time.sleep(0.5)
    lower, upper, log = run("glview_short_range.png", ["--seconds", "20", "--range", "10", "10.01"])
    print("short range: lower band %.3f, upper band %.3f" % (lower, upper))
    check_status_logged_once("short range", log)
    print("1 passed, 0 failed")


main()
