#!/usr/bin/python3
"""Runs the real program with a generated song and works the settings window and the start-up tip
from the keyboard and mouse: the tip shows after start-up and goes for good once "Don't show this
tip again" is ticked; Ctrl+Shift+S opens Settings, each tab is shown; Escape closes it keeping its
tab, which the next opening restores; a double-click loads a theme at once, the theme editor opens, and
OK after an edit asks to save the theme and records the loaded theme and the device state; scale factors
put out of their range in the settings file come back in range. Screenshots of the tip and of
every tab land beside the first screenshot.

Usage: app_settings_test.py PATH_TO_LYROVANT SCREENSHOT_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (click_song, double_click, fail, find_window, key_to, quit_program, read_log, shot,  # noqa: E402
                         start, start_up_tip_decided, wait_gone, wait_log, xdo)

# The look-and-feel's title bar and the one-pixel border of a window that is not resizable.
TITLE_BAR = 26
TIP_MARGIN = 12
TABS = ["General", "Themes", "Key Commands", "Audio"]


def config(home):
    return os.path.join(home, ".config/Orvanix/Lyrovant")


def region_difference(a, b, geometry):
    out = subprocess.run(["convert", a, b, "-crop", geometry, "+repage", "-compose", "difference", "-composite",
                          "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out.strip())


def click_tab(sx, sy, border, tab_w, index):
    xdo("mousemove", sx + border + tab_w * index + tab_w // 2, sy + border + TITLE_BAR + 12)
    xdo("click", "1")
    time.sleep(1.0)


# The built-in themes in the order the themes folder lists them (the list's rows are 22 high and
# start 217 pixels below the window's top).
THEME_ROWS = ["Tangerine", "Purple Rain", "Red Hot Chilli", "Lights", "Prism"]


def shots_theme_row(sx, sy, name):
    return sx + 60, sy + 217 + 22 * THEME_ROWS.index(name) + 11


def tree_value(home, name):
    """The settings tree stored under name in the settings file, as an element."""
    root = ET.parse(os.path.join(config(home), "Lyrovant.settings.xml")).getroot()
    for value in root.iter("VALUE"):
        if value.get("name") == name:
            return value
    return None


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-settings-")
    try:
        song = click_song(home, seconds=10)

        p = start(home, song)
        if not wait_log(home, p, "Showing the tip project_files_intro"):
            p.kill()
            fail("the start-up tip was not shown", read_log(home))
        tip = find_window("What's New")
        if tip is None:
            p.kill()
            fail("no tip window", read_log(home))
        time.sleep(1.5)
        shot("settings_tip.png")
        _, tx, ty, tw, th = tip
        # The tip itself is 500 x 274; its window adds the panel's margins, the button strip, the
        # title bar and a one-pixel border.
        if (tw, th) != (500 + 2 * TIP_MARGIN + 2, 274 + 2 * TIP_MARGIN + 50 + TITLE_BAR + 2):
            p.kill()
            fail("tip window is %dx%d" % (tw, th), read_log(home))

        # Tick "Don't show this tip again" (18 px in, below the content block) and press Escape.
        content_x, content_y = tx + 1 + TIP_MARGIN, ty + 1 + TITLE_BAR + TIP_MARGIN
        xdo("mousemove", content_x + 18 + 12, content_y + 246 + 12)
        xdo("click", "1")
        time.sleep(0.5)
        shot("settings_tip_ticked.png")
        key_to(tip, "Escape")
        if not wait_gone("What's New"):
            p.kill()
            fail("Escape did not close the tip", read_log(home))

        # Ctrl+Shift+S opens Settings on the General tab.
        main_window = find_window("Lyrovant 5.*") or find_window("Lyrovant 5")
        time.sleep(0.5)
        key_to(main_window, "ctrl+shift+s")
        settings = find_window("Settings")
        if settings is None:
            p.kill()
            fail("Ctrl+Shift+S did not open Settings", read_log(home))
        _, sx, sy, sw, sh = settings
        time.sleep(1.0)
        border = 4 if sw == 500 else (sw - 500) // 2
        tab_w = min((sw - 2 * border) // 4, 200)
        shots = []
        for i, name in enumerate(TABS):
            click_tab(sx, sy, border, tab_w, i)
            shots.append(shot("settings_tab_%s.png" % name.lower().replace(" ", "_")))
        # Each tab looks different.
        for a, b in zip(shots, shots[1:]):
            out = subprocess.run(["convert", a, b, "-crop", "%dx%d+%d+%d" % (sw, sh - 80, sx, sy + 60), "+repage",
                                  "-compose", "difference", "-composite", "-colorspace", "Gray", "-format", "%[fx:mean]",
                                  "info:"], capture_output=True, text=True, check=True).stdout
            if float(out.strip()) < 0.002:
                p.kill()
                fail("%s and %s look the same" % (os.path.basename(a), os.path.basename(b)), read_log(home))

        # Escape cancels; the window goes and remembers the Audio tab.
        key_to(settings, "Escape")
        if not wait_gone("Settings"):
            p.kill()
            fail("Escape did not close Settings", read_log(home))
        time.sleep(0.5)
        key_to(main_window, "ctrl+shift+s")
        again = find_window("Settings")
        if again is None:
            p.kill()
            fail("Settings did not open a second time", read_log(home))
        time.sleep(1.0)
        reopened = shot("settings_reopened.png")
        out = subprocess.run(["convert", reopened, shots[-1], "-crop", "%dx%d+%d+%d" % (sw, sh, sx, sy), "+repage",
                              "-compose", "difference", "-composite", "-colorspace", "Gray", "-format", "%[fx:mean]",
                              "info:"], capture_output=True, text=True, check=True).stdout
        if float(out.strip()) > 0.01 or again[1:] != settings[1:]:
            p.kill()
            fail("the reopened window is not the Audio tab at the same place", read_log(home))

        # Themes: a double-click on "Purple Rain" loads it into the running program at once.
        before_theme = shot("settings_before_theme.png")
        click_tab(sx, sy, border, tab_w, 1)
        row = shots_theme_row(sx, sy, "Purple Rain")
        xdo("mousemove", row[0], row[1])
        double_click()
        time.sleep(1.5)
        loaded = shot("settings_theme_loaded.png")
        # The menu bar takes the theme's "Surface 1" (alike in these two dark themes); the control
        # bar's buttons take its accent.
        if region_difference(before_theme, loaded, "1200x104+40+20") < 0.02:
            p.kill()
            fail("double-clicking a theme did not recolour the main window's menu and control bars", read_log(home))

        # "Edit..." opens the theme editor; its OK keeps the (unchanged) theme as edited in memory,
        # so the settings' OK asks to save it.
        xdo("mousemove", sx + 134, sy + 132)
        xdo("click", "1")
        editor = find_window("Theme Editor")
        if editor is None:
            p.kill()
            fail("Edit... did not open the theme editor", read_log(home))
        time.sleep(1.0)
        shot("settings_theme_editor.png")
        key_to(editor, "Return")
        if not wait_gone("Theme Editor"):
            p.kill()
            fail("Return did not close the theme editor", read_log(home))
        time.sleep(0.5)
        xdo("mousemove", sx + sw - 146, sy + sh - 25)
        xdo("click", "1")
        question = find_window("Save Theme")
        if question is None:
            p.kill()
            fail("OK after editing the theme did not ask to save it", read_log(home))
        time.sleep(1.0)
        shot("settings_save_theme_question.png")
        key_to(question, "Escape")  # "Don't Save"
        if not wait_gone("Settings"):
            p.kill()
            fail("OK did not close Settings", read_log(home))
        quit_program(home, p)

        pos = tree_value(home, "WindowPos")
        ui = tree_value(home, "UiState")
        root = ET.parse(os.path.join(config(home), "Lyrovant.settings.xml")).getroot()
        names = [v.get("name") for v in root.iter("VALUE")]
        app = tree_value(home, "AppSettings")
        if app is None or len(app) == 0 or app[0].get("ThemeFilename") != "Purple Rain.theme":
            fail("OK did not record the loaded theme")
        if pos is None or len(pos) == 0 or pos[0].get("SettingsDlg.ActiveTab") != "1" or not pos[0].get("SettingsDlg"):
            fail("window place and tab not stored: %s" % (ET.tostring(pos) if pos is not None else None))
        if ui is None or len(ui) == 0 or ui[0].get("Tip.project_files_intro.Suppressed") not in ("1", "true"):
            fail("the tip's suppression was not stored")
        if "AudioDeviceState" not in names:
            fail("OK did not store the device state")

        # The next start shows no tip.
        logs_before = len(glob.glob(os.path.join(config(home), "logs/*.txt")))
        p = start(home, song)
        deadline = time.time() + 60
        while time.time() < deadline and len(glob.glob(os.path.join(config(home), "logs/*.txt"))) <= logs_before:
            time.sleep(0.1)
        if not wait_log(home, p, "Startup completed."):
            p.kill()
            fail("the second start did not complete", read_log(home))
        if start_up_tip_decided(home) or "Not showing the tip project_files_intro: it is turned off" not in read_log(home) \
                or find_window("What's New", timeout=0.5):
            p.kill()
            fail("the tip came back after 'Don't show this tip again'", read_log(home))
        quit_program(home, p)

        # Scale factors out of their range in the file (a hand edit): the program starts with the
        # lanes and the bottom panel at sizes in range and writes the mended values back.
        path = os.path.join(config(home), "Lyrovant.settings.xml")
        tree = ET.parse(path)
        for value in tree.getroot().iter("VALUE"):
            if value.get("name") == "AppSettings":
                value[0].set("MarkerTracksScaleFactor", "-5")
                value[0].set("BottomPanelScaleFactor", "1e9")
        tree.write(path)
        p = start(home, song)
        if not wait_log(home, p, "Startup completed."):
            p.kill()
            fail("the start with scale factors out of range did not complete", read_log(home))
        time.sleep(2)
        shot("settings_scales_out_of_range.png")
        quit_program(home, p)
        log = read_log(home)
        for key in ("MarkerTracksScaleFactor", "BottomPanelScaleFactor"):
            if "The setting %s" % key not in log:
                fail("no log line about %s out of its range" % key, log)
        app = tree_value(home, "AppSettings")[0]
        lanes, bottom = float(app.get("MarkerTracksScaleFactor")), float(app.get("BottomPanelScaleFactor"))
        if not (1.0 <= lanes <= 2.0 and 1.0 <= bottom <= 1.5):
            fail("scale factors written back out of range: %s, %s" % (lanes, bottom))
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
