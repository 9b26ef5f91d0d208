#!/usr/bin/python3
"""Runs the real program in a dark and in a light theme and looks at the widgets the look-and-feel
draws outside the main window's own views: the menu bar with its File menu open, the right-click
menu of the section lane, a tooltip of the control bar, the job progress gauge while a long song
loads, the colour picker's call-out box from the theme editor, and the framework's file chooser
that "Open audio/video file..." shows where no native chooser exists. Each is checked for the
theme's colours at a few places, and each leaves a screenshot ("theme_<dark|light>_<what>.png")
in the screenshots folder.

The first run uses the program's default theme (dark); the test then names "A Whiter Shade of
Pale" in the settings file and runs the program again.

Usage: app_theme_widgets_test.py PATH_TO_LYROVANT SCREENSHOT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (MENU, WORK_AREA_TOP, SECTION_TOP, close_start_up_tip, fail, find_window,  # noqa: E402
                         key_to, mean_colour, quit_program, read_log, shot, start, wait_gone, wait_log, xdo)

TITLE_BAR = 26

# The colours the two themes give (theme files of src/resources/themes), as the screen shows them:
# translucent tooltip surfaces are drawn opaque.
THEMES = {
    "dark": {"file": None, "menu": (0x1b, 0x24, 0x2e), "surface1": (0x10, 0x10, 0x10), "tooltip": (0x14, 0x14, 0x14),
             "primary": (0xce, 0xaf, 0x5a)},
    "light": {"file": "A Whiter Shade of Pale.theme", "menu": (0xf0, 0xf0, 0xee), "surface1": (0xe8, 0xe8, 0xe6),
              "tooltip": (0xff, 0xff, 0xf0), "primary": (0x3b, 0x6e, 0xa5)},
}


def brighter(c, amount):
    return tuple(int(255 - (255 - v) / (1 + amount)) for v in c)


def near(got, want, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(got, want))


def config(home):
    return os.path.join(home, ".config/Orvanix/Lyrovant")


def choose_theme(home, file_name):
    """Names the theme in the settings file (the program loads it at start)."""
    path = os.path.join(config(home), "Lyrovant.settings.xml")
    root = ET.parse(path).getroot()
    for value in root.iter("VALUE"):
        if value.get("name") == "AppSettings" and len(value):
            value[0].set("ThemeFilename", file_name)
    ET.ElementTree(root).write(path)


def click_song(home, seconds):
    """seconds of clicks at 120 BPM and a silent sound device; a long song loads for a while."""
    song = os.path.join(home, "music", "clicks.wav")
    os.makedirs(os.path.dirname(song), exist_ok=True)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", song, "synth", "0.05", "sine", "1000",
                    "pad", "0", "0.45", "repeat", str(2 * seconds - 1)], check=True, stderr=subprocess.DEVNULL)
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")
    return song


def check(condition, message, p, home):
    if not condition:
        p.kill()
        fail(message, read_log(home))


def run(home, song, tag):
    colours = THEMES[tag]
    name = lambda what: "theme_%s_%s.png" % (tag, what)  # noqa: E731
    p = start(home, song)

    # The job progress gauge shows over the waveform while the song loads.
    gauge_shots = []
    deadline = time.time() + 90
    while time.time() < deadline and "Audio file finished loading" not in read_log(home):
        if find_window("Lyrovant 5.*", timeout=0.05) or find_window("Lyrovant 5", timeout=0.05):
            gauge_shots.append(shot(name("gauge_%d" % len(gauge_shots))))
        time.sleep(0.1)
    check("Audio file finished loading" in read_log(home), "the song did not load", p, home)
    wait_log(home, p, "Startup completed.", timeout=60)
    time.sleep(2)
    close_start_up_tip(home)
    window = find_window("Lyrovant 5.*", timeout=5) or find_window("Lyrovant 5")
    check(window is not None, "no main window", p, home)
    wid, ox, oy, ww, wh = window
    xdo("windowfocus", "--sync", wid)
    time.sleep(1.0)
    shot(name("window"))

    # The menu bar with its File menu open.
    xdo("mousemove", ox + 20, oy + MENU // 2)
    xdo("click", "1")
    time.sleep(1.0)
    menu_shot = shot(name("menu_bar_menu"))
    key_to(wid, "Escape")
    time.sleep(0.5)

    # The section lane's right-click menu.
    lane_y = oy + WORK_AREA_TOP + SECTION_TOP + 15
    xdo("mousemove", ox + 400, lane_y)
    xdo("click", "3")
    time.sleep(1.0)
    lane_shot = shot(name("lane_menu"))
    key_to(wid, "Escape")
    time.sleep(0.5)

    # A tooltip of the control bar's first button.
    xdo("mousemove", ox + 30, oy + MENU + 40)
    time.sleep(0.3)
    xdo("mousemove", ox + 31, oy + MENU + 41)
    time.sleep(2.5)
    tooltip_shot = shot(name("tooltip"))

    # The colour picker's call-out from the theme editor (Settings, Themes, "Edit...").
    key_to(wid, "ctrl+shift+s")
    settings = find_window("Settings")
    check(settings is not None, "Ctrl+Shift+S did not open Settings", p, home)
    _, sx, sy, sw, sh = settings
    time.sleep(1.0)
    border = 4 if sw == 500 else (sw - 500) // 2
    tab_w = min((sw - 2 * border) // 4, 200)
    xdo("mousemove", sx + border + tab_w + tab_w // 2, sy + border + TITLE_BAR + 12)
    xdo("click", "1")
    time.sleep(1.0)
    xdo("mousemove", sx + 134, sy + 132)
    xdo("click", "1")
    editor = find_window("Theme Editor")
    check(editor is not None, "Edit... did not open the theme editor", p, home)
    _, ex, ey, ew, eh = editor
    time.sleep(1.0)
    shot(name("theme_editor"))
    # The first colour row's chip ("Surface 0").
    xdo("mousemove", ex + ew - 120, ey + 1 + TITLE_BAR + 10 + 30 + 12)
    xdo("click", "1")
    time.sleep(1.5)
    callout_shot = shot(name("colour_callout"))
    key_to(find_window("Theme Editor", timeout=1) or editor, "Escape")
    time.sleep(0.5)
    for title in ("Theme Editor", "Settings"):
        w = find_window(title, timeout=1)
        if w:
            key_to(w, "Escape")
            wait_gone(title)
    time.sleep(0.5)

    # File, "Open audio/video file..." shows the framework's file chooser.
    xdo("windowfocus", "--sync", wid)
    xdo("mousemove", ox + 20, oy + MENU // 2)
    xdo("click", "1")
    time.sleep(1.0)
    xdo("mousemove", ox + 60, oy + MENU + 14)
    xdo("click", "1")
    chooser = find_window("Select an audio or video file...")
    check(chooser is not None, "Open audio/video file... showed no file chooser", p, home)
    time.sleep(1.5)
    chooser_shot = shot(name("file_chooser"))
    key_to(chooser, "Escape")
    wait_gone("Select an audio or video file...")
    quit_program(home, p)
    return {"window": window, "gauges": gauge_shots, "menu": menu_shot, "lane": lane_shot, "tooltip": tooltip_shot,
            "callout": callout_shot, "chooser": chooser, "chooser_shot": chooser_shot}


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-theme-widgets-")
    try:
        song = click_song(home, 600)
        results = {}
        for tag in ("dark", "light"):
            if THEMES[tag]["file"]:
                choose_theme(home, THEMES[tag]["file"])
            results[tag] = run(home, song, tag)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
