#!/usr/bin/python3
"""An open video window follows a theme change: a clip opened from the command line shows its
window with the dark default theme; the Themes tab of Settings loads "Lights" with a double-click,
and the video window's control strip (its background, the scrub bar and the transport icons) takes
the light theme's colours while the window stays open. Screenshots before and after land in the
screenshots folder.

Usage: app_video_window_theme_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (close_first_start_tip, crop_shot, double_click, fail, find_window, key_to, mean_colour,  # noqa: E402
                         quit_program, read_log, silence_audio, start, wait_gone, wait_log, window_shot, xdo)

PANEL = 86  # the control strip under the picture
TITLE_BAR = 26  # the look-and-feel's title bar of the settings window
# The built-in themes in the order the Themes tab lists them (rows 22 high, from 217 pixels below
# the window's top).
THEME_ROWS = ["Tangerine", "Purple Rain", "Red Hot Chilli", "Lights", "Prism"]
LIGHTS_SURFACE_2 = (0xE6, 0xE2, 0xD4)


def make_clip(path, seconds):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=%d" % seconds,
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=%d" % seconds,
                    "-ac", "2", "-c:a", "aac", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    path], check=True)


def panel_background(image, window):
    """The strip's own background: the gap between the scrub bar and the button row, left of the
    buttons' ends."""
    _, x, y, w, h = window
    return mean_colour(image, "%dx4+%d+%d" % (w - 40, x + 20, y + h - PANEL + 8 + 34 + 1))


def near(a, b, tolerance=12):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-videotheme-")
    try:
        silence_audio(home)
        media = os.path.join(home, "Videos")
        os.makedirs(media)
        clip = os.path.join(media, "clip.mp4")
        make_clip(clip, 10)

        p = start(home, clip)
        if not wait_log(home, p, "Audio file finished loading", timeout=90):
            fail("the soundtrack was not installed as the song's audio", read_log(home))
        close_first_start_tip(home)
        window = find_window("Video - clip.mp4", timeout=30)
        if window is None:
            fail("no video window", read_log(home))
        time.sleep(2.0)
        _, wx, wy, w, h = window
        strip = "%dx%d+%d+%d" % (w, PANEL, wx, wy + h - PANEL)
        full, _ = window_shot(window, "video_window_theme_before.png")
        crop_shot(full, strip, "video_window_theme_before_strip.png")
        before = panel_background(full, window)
        if near(before, LIGHTS_SURFACE_2):
            fail("the strip is light before the theme changes: %r" % (before,), read_log(home))

        # Settings > Themes, moved to the top of the screen so that it leaves the strip in view;
        # a double-click on "Lights" loads that theme at once.
        main_window = find_window("Lyrovant 5.*") or find_window("Lyrovant 5")
        key_to(main_window, "ctrl+shift+s")
        settings = find_window("Settings")
        if settings is None:
            fail("Ctrl+Shift+S did not open Settings", read_log(home))
        # The window may still be placing itself when it appears: move it until it stays moved.
        deadline = time.time() + 15
        while True:
            xdo("windowmove", settings[0], 20, 0)
            time.sleep(0.5)
            settings = find_window("Settings")
            if (settings[1], settings[2]) == (20, 0) or time.time() > deadline:
                break
        _, sx, sy, sw, sh = settings
        if sy + sh > wy + h - PANEL:
            fail("the settings window (%r) covers the video window's strip (%r)" % (settings, window))
        border = 4 if sw == 500 else (sw - 500) // 2
        tab_w = min((sw - 2 * border) // 4, 200)
        xdo("mousemove", sx + border + tab_w + tab_w // 2, sy + border + TITLE_BAR + 12)
        xdo("click", "1")
        time.sleep(1.0)
        xdo("mousemove", sx + 60, sy + 217 + 22 * THEME_ROWS.index("Lights") + 11)
        double_click()

        deadline = time.time() + 15
        while True:
            full, _ = window_shot(window, "video_window_theme_after.png")
            after = panel_background(full, window)
            if near(after, LIGHTS_SURFACE_2) or time.time() > deadline:
                break
            time.sleep(0.3)
        crop_shot(full, strip, "video_window_theme_after_strip.png")
        if not near(after, LIGHTS_SURFACE_2):
            fail("after loading \"Lights\" the video window's strip is %r, not the theme's %r"
                 % (after, LIGHTS_SURFACE_2), read_log(home))
        if find_window("Video - clip.mp4", timeout=2) is None:
            fail("the video window closed on the theme change", read_log(home))

        key_to(settings, "Escape")
        wait_gone("Settings")
        quit_program(home, p)
        print("ok: the open video window's strip went from %r to the light theme's %r" % (before, after))
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
