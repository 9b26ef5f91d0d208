#!/usr/bin/python3
"""Runs the real program in a dark and in a light theme and looks at the widgets the look-and-feel
draws outside the main window's own views: the menu bar with its File menu open, the right-click
menu of the chord lane, a tooltip of the control bar, the analysis jobs' progress gauges over the
lanes while a long song is analysed, the colour picker's call-out box from the theme editor, and the framework's file chooser
that "Open audio/video file..." shows where no native chooser exists. Each is checked for the
theme's colours at a few places, and each leaves a screenshot ("theme_<dark|light>_<what>.png")
in the screenshots folder.

The first run uses the theme a first start chooses (a dark one); the test then names "A Whiter
Shade of Pale" in the settings file and runs the program again, and both once more at a display
scale of 1.5. The colours expected are read from the theme files themselves.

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
from gui_support import (CHORD_TOP, MENU, WORK_AREA_TOP, click_at, click_opens_menu, click_song, close_start_up_tip,  # noqa: E402
                         difference, fail, find_window, key_to, mean_colour, menu_windows, quit_program, read_log,
                         search_windows, shot, start, wait_gone, wait_log, window_origin, xdo)

TITLE_BAR = 26
LIGHT = "A Whiter Shade of Pale.theme"
DEFAULT_THEME = "Orange Crush.theme"  # what a settings file without "ThemeFilename" loads
# The window's work area: the gauge of a loading song sits at (1, 2) of the waveform view, below
# the bar, section and chord lanes.
LANES = 35 + 30 + 40
HEADER_COLUMN = 101
GAUGE_W, GAUGE_H = 250, 25


def visible_windows():
    """The titles of the windows on screen, quoted."""
    names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
             for w in search_windows("--onlyvisible", "--name", ".")]
    return ['"%s"' % n for n in names if n]


def config(home):
    return os.path.join(home, ".config/Orvanix/Lyrovant")


def settings_tree(home):
    path = os.path.join(config(home), "Lyrovant.settings.xml")
    root = ET.parse(path).getroot()
    for value in root.iter("VALUE"):
        if value.get("name") == "AppSettings" and len(value):
            return path, root, value[0]
    return path, root, None


def choose_theme(home, file_name):
    """Names the theme in the settings file (the program loads it at start)."""
    path, root, app = settings_tree(home)
    app.set("ThemeFilename", file_name)
    ET.ElementTree(root).write(path)


def theme_colours(home):
    """The colours of the theme the settings name, as (r, g, b, a) by name."""
    _, _, app = settings_tree(home)
    name = app.get("ThemeFilename") or DEFAULT_THEME
    theme = ET.parse(os.path.join(config(home), "themes", name)).getroot()
    colours = {}
    for c in theme.iter("COLOR"):
        v = int(c.get("color"), 16)
        colours[c.get("name")] = ((v >> 16) & 255, (v >> 8) & 255, v & 255, (v >> 24) & 255)
    return name, colours


def opaque(c):
    return c[:3]


def over(background, c):
    a = c[3] / 255.0
    return tuple(int(round(b * (1 - a) + v * a)) for b, v in zip(background[:3], c[:3]))


def brighter(c, amount):
    return tuple(int(255 - (255 - v) / (1 + amount)) for v in c[:3])


def near(got, want, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(got, want))


def pixels_like(image, geometry, colour, fuzz="2%"):
    """How many pixels inside the rectangle have (nearly) this colour."""
    hex_colour = "#%02x%02x%02x" % tuple(colour[:3])
    out = subprocess.run(["convert", image, "-crop", geometry, "+repage", "-alpha", "off", "-fuzz", fuzz,
                          "-fill", "white", "-opaque", hex_colour, "-fill", "black", "+opaque", "white",
                          "-format", "%[fx:int(mean*w*h+0.5)]", "info:"], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def patch(x, y, size=3):
    return "%dx%d+%d+%d" % (size, size, x, y)


def use_display_scale(home, scale):
    """Lets the program find a display scale: the framework reads a fractional scale per screen
    from the desktop's "scale-factor" key (a dconf database in the home folder) once the root
    window announces a work area. Scale 1 removes both."""
    db = os.path.join(home, ".config", "dconf", "user")
    if scale == 1:
        if os.path.exists(db):
            os.remove(db)
        subprocess.run(["xprop", "-root", "-remove", "_NET_WORKAREA"], check=False)
        return
    keyfiles = os.path.join(home, "dconf-keyfiles")
    os.makedirs(keyfiles, exist_ok=True)
    with open(os.path.join(keyfiles, "scale"), "w") as f:
        f.write("[com/ubuntu/user-interface]\nscale-factor={'screen': %d}\n" % int(round(scale * 8)))
    os.makedirs(os.path.dirname(db), exist_ok=True)
    subprocess.run(["dconf", "compile", db, keyfiles], check=True)
    subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 0, 1280, 800"],
                   check=True)


class Run:
    """One run of the program in one theme at one display scale; every step leaves a screenshot."""

    def __init__(self, home, song, tag, scale, problems):
        self.home, self.tag, self.k = home, tag, scale
        # Shared by every run, so that a step that stops the test still reports what went wrong
        # before it.
        self.problems = problems
        # The log checks read the newest log: the earlier runs' logs go first.
        shutil.rmtree(os.path.join(config(home), "logs"), ignore_errors=True)
        self.p = start(home, song)

    def name(self, what):
        return "theme_%s_x%s_%s.png" % (self.tag, ("%g" % self.k).replace(".", "_"), what)

    def at(self, x, y):
        """Screen position of a point of the main window's content (logical pixels)."""
        return self.ox + int(x * self.k), self.oy + int(y * self.k)

    def fail_now(self, message):
        # What is on screen says which click went astray.
        shot(self.name("failed"))
        message += " (windows on screen: %s)" % ", ".join(visible_windows())
        self.p.kill()
        fail("; ".join(self.problems + ["%s (%s, scale %g)" % (message, self.tag, self.k)]), read_log(self.home))

    def expect(self, condition, message):
        if not condition:
            self.problems.append("%s (%s, scale %g)" % (message, self.tag, self.k))

    def load(self):
        """Waits for the song and its whole analysis, taking screenshots meanwhile: the lanes show
        the analysis jobs' progress gauges while it runs. The shots spread over the whole analysis
        (at most 40: each time they reach 40, every other one goes and they come half as often), so
        that on a slow machine some still land while a job's gauge shows."""
        self.gauges = []
        interval, next_shot, taken = 0.1, 0.0, 0
        deadline = time.time() + 240
        while time.time() < deadline and "Song analysis finished" not in read_log(self.home):
            if "Audio file finished loading" in read_log(self.home) and time.time() >= next_shot:
                self.gauges.append(shot(self.name("gauge_%d" % taken)))
                taken += 1
                if len(self.gauges) == 40:
                    for g in self.gauges[1::2]:
                        os.remove(g)
                    self.gauges = self.gauges[0::2]
                    interval *= 2
                next_shot = time.time() + interval
            else:
                time.sleep(0.05)
        if "Sections analysed:" not in read_log(self.home) or "Song analysis finished" not in read_log(self.home):
            self.fail_now("the song was not analysed")
        wait_log(self.home, self.p, "Startup completed.", timeout=60)
        time.sleep(1)
        close_start_up_tip(self.home)
        self.wid, (self.ox, self.oy) = window_origin()
        if self.wid is None:
            self.fail_now("no main window")
        xdo("windowfocus", "--sync", self.wid)
        time.sleep(1.0)
        self.window_shot = shot(self.name("window"))

    def menus(self, colours):
        # The menu bar with its File menu open.
        if not click_opens_menu(self.at(20, MENU // 2)):
            self.fail_now("a click on File opened no menu")
        menu = shot(self.name("menu_bar_menu"))
        self.close_menu("File menu")
        bar_colour = brighter(colours["Surface 1"], 0.03)
        empty = patch(*self.at(820, MENU // 2))  # right of the last menu's name
        self.expect(near(mean_colour(menu, empty), bar_colour),
                    "the menu bar is not \"Surface 1\" brightened: %s" % (mean_colour(menu, empty),))
        inside = self.at(4, MENU + 40)
        self.expect(near(mean_colour(menu, patch(*inside)), opaque(colours["Menu Surface"])),
                    "the File menu is not on \"Menu Surface\": %s" % (mean_colour(menu, patch(*inside)),))

        # The chord lane's right-click menu (the lanes take clicks once the analysis is done).
        x, y = self.at(600, WORK_AREA_TOP + CHORD_TOP + 20)
        if not click_opens_menu((x, y), button="3"):
            self.fail_now("a right-click on the chord lane opened no menu")
        lane = shot(self.name("lane_menu"))
        self.close_menu("chord lane's menu")
        # The menu opens beside the mouse, to its right or (near the middle of the screen) its left.
        sides = [mean_colour(lane, patch(x + d, y + int(40 * self.k))) for d in (-int(10 * self.k), int(10 * self.k))]
        self.expect(any(near(c, opaque(colours["Menu Surface"])) for c in sides),
                    "the lane menu is not on \"Menu Surface\": %s" % (sides,))

    def close_menu(self, what):
        """Escape closes the open menu; the steps after it must not start with a menu open."""
        key_to(self.wid, "Escape")
        deadline = time.time() + 5
        while menu_windows():
            if time.time() > deadline:
                self.fail_now("Escape did not close the %s" % what)
            time.sleep(0.05)

    def tooltip(self, colours):
        x, y = self.at(31, MENU + 41)
        xdo("mousemove", x - 1, y - 1)
        time.sleep(0.3)
        xdo("mousemove", x, y)
        time.sleep(2.5)
        tip = shot(self.name("tooltip"))
        change = difference(self.window_shot, tip, "%dx%d+%d+%d" % (int(100 * self.k), int(14 * self.k),
                                                                  x + int(24 * self.k), y + int(6 * self.k)))
        self.expect(change > 0.03, "no tooltip beside the mouse (%.3f)" % change)
        inside = (x + int(26 * self.k), y + int(8 * self.k))
        self.expect(near(mean_colour(tip, patch(*inside)), opaque(colours["Tooltip Surface"])),
                    "the tooltip is not on the opaque \"Tooltip Surface\": %s" % (mean_colour(tip, patch(*inside)),))

    def gauge(self, colours):
        """A job's gauge: a "Surface 1" box framed in "Control Primary" with its bar, over the lanes
        while the analysis runs (gone once it is done)."""
        self.wid, (self.ox, self.oy) = window_origin()
        if self.wid is None:
            self.fail_now("no main window")
        lanes = "%dx%d+%d+%d" % (int(260 * self.k), int(LANES * self.k), *self.at(HEADER_COLUMN, WORK_AREA_TOP))
        frame = opaque(colours["Control Primary"])
        counts = [pixels_like(g, lanes, frame, "3%") for g in self.gauges]
        best = max(counts or [0])
        best_shot = self.gauges[counts.index(best)] if counts else None
        without = pixels_like(self.window_shot, lanes, frame, "3%")
        self.expect(best - without > int(150 * self.k),
                    "no progress gauge framed in \"Control Primary\" over the lanes (%d pixels, %d without)"
                    % (best, without))
        if best_shot:
            shutil.copy(best_shot, os.path.join(os.path.dirname(best_shot), self.name("gauge")))
        for g in self.gauges:
            if os.path.exists(g):
                os.remove(g)

    def colour_callout(self, colours):
        key_to(self.wid, "ctrl+shift+s")
        settings = find_window("Settings")
        if settings is None:
            self.fail_now("Ctrl+Shift+S did not open Settings")
        _, sx, sy, sw, sh = settings
        time.sleep(1.0)
        k = self.k
        border = int(4 * k) if sw == int(500 * k) else (sw - int(500 * k)) // 2
        tab_w = min((sw - 2 * border) // 4, int(200 * k))
        xdo("mousemove", sx + border + tab_w + tab_w // 2, sy + border + int((TITLE_BAR + 12) * k))
        xdo("click", "1")
        time.sleep(1.0)
        xdo("mousemove", sx + int(134 * k), sy + int(132 * k))
        xdo("click", "1")
        editor = find_window("Theme Editor")
        if editor is None:
            self.fail_now("Edit... did not open the theme editor")
        _, ex, ey, ew, eh = editor
        time.sleep(1.0)
        shot(self.name("theme_editor"))
        # The first colour row's chip ("Surface 0").
        xdo("mousemove", ex + ew - int(120 * k), ey + int((1 + TITLE_BAR + 10 + 30 + 12) * k))
        xdo("click", "1")
        time.sleep(1.5)
        callout = shot(self.name("colour_callout"))
        surface = opaque(colours["Tooltip Surface"])
        found = pixels_like(callout, "%dx%d+%d+0" % (1280 - ex - ew, 800, ex + ew), surface, "1%")
        self.expect(found > 300, "no call-out on the opaque \"Tooltip Surface\" (%d pixels)" % found)
        # Escape closes the call-out, then the editor (cancelled), then Settings.
        for title in ("Theme Editor", "Settings"):
            for _ in range(3):
                w = find_window(title, timeout=1)
                if w is None:
                    break
                key_to(w, "Escape")
                if wait_gone(title, timeout=3):
                    break
            time.sleep(0.5)
        if find_window("Settings", timeout=0.5) is not None:
            self.fail_now("Escape did not close the theme editor and Settings")

    def file_chooser(self, colours):
        xdo("windowfocus", "--sync", self.wid)
        if not click_opens_menu(self.at(20, MENU // 2)):
            self.fail_now("a click on File opened no menu")
        click_at(self.at(60, MENU + 14))
        chooser = find_window("Select an audio or video file...")
        if chooser is None:
            self.fail_now("Open audio/video file... showed no file chooser")
        time.sleep(1.5)
        picture = shot(self.name("file_chooser"))
        _, cx, cy, cw, ch = chooser
        # Below the home folder's two entries the list is empty: "Control Surface".
        empty = (cx + cw // 2, cy + int(150 * self.k))
        self.expect(near(mean_colour(picture, patch(*empty)), opaque(colours["Control Surface"])),
                    "the file list is not on \"Control Surface\": %s" % (mean_colour(picture, patch(*empty)),))
        key_to(chooser, "Escape")
        wait_gone("Select an audio or video file...")

    def finish(self):
        quit_program(self.home, self.p)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-theme-widgets-")
    problems, runs_done = [], []
    try:
        dark = None  # the theme a first start chooses
        for scale in (1, 1.5):
            use_display_scale(home, scale)
            for tag in ("dark", "light"):
                # A long song is analysed for a while; each length is a song of its own
                # (nothing of an earlier run's analysis is reused).
                seconds = 300 + 2 * len(runs_done)
                song = click_song(home, seconds, "clicks%d.wav" % seconds)
                runs_done.append(tag)
                if dark is not None:
                    choose_theme(home, dark if tag == "dark" else LIGHT)
                run = Run(home, song, tag, scale, problems)
                run.load()
                theme, colours = theme_colours(home)
                dark = dark or theme
                run.gauge(colours)
                run.menus(colours)
                run.tooltip(colours)
                run.colour_callout(colours)
                run.file_chooser(colours)
                run.finish()
    finally:
        use_display_scale(home, 1)
        shutil.rmtree(home, ignore_errors=True)
    if problems:
        fail("; ".join(problems))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
