"""Helpers the GUI test scripts share: starting the program so that it never outlives the script,
screenshots and their comparison, keys and windows through xdotool, the program's log, and
generated click songs with the test's own markers.

Every script runs as `script.py PATH_TO_LYROVANT SCREENSHOT` (one screenshot's path or the
screenshot folder); importing this module reads those two arguments.
"""
import atexit
import glob
import os
import re
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else None
SCREENSHOT = sys.argv[2] if len(sys.argv) > 2 else None
# The screenshot folder: the one given, or the one the given screenshot goes to.
SHOTS = None if SCREENSHOT is None else (SCREENSHOT if os.path.isdir(SCREENSHOT)
                                         else os.path.dirname(os.path.abspath(SCREENSHOT)))
# The tests share the screenshot folder and run side by side: the shots compared while waiting
# for the screen to settle carry the script's name, so that no test overwrites another's.
SCRATCH = os.path.splitext(os.path.basename(sys.argv[0]))[0] + "_"

# Where the workspace sits in the window (menu bar, then the 80-px control bar strip); the work
# area's header column is 100 px wide and its bar lane 35 px high.
MENU_AND_CONTROL_BAR = 24 + 80
OVERVIEW = 40  # the overview strip between the control bar and the work area
BOTTOM_PANEL = 260  # the bottom panel under the work area (default scale)
WORK_AREA_BOTTOM = 760 - BOTTOM_PANEL  # in the 1200 x 760 window
WORK_AREA_TOP = MENU_AND_CONTROL_BAR + OVERVIEW
HEADER_COLUMN = 101
BAR_LANE = 35
# Work area rows below the overview strip: bar lane 35, sections 30, chords 40.
SECTION_TOP, SECTION_H = 35, 30
CHORD_TOP, CHORD_H = 65, 40
# The markers the lane tests write into their song (bars every 2 s at 120 BPM in 4/4): sections
# (start, end, name, bars, colour), contiguous lyric lines ("..." is a line without words), free
# notes (one of two lines) and a change to 3/4 on the bar line at 16 s.
SECTIONS = [(0, 8, "Intro", 4, "ff6a8caf"), (8, 16, "Verse", 4, "ff88b04b"), (16, 24, "Chorus", 4, "ffd6a84e"),
            (24, 30, "Outro", 3, "ffa05c7b")]
LYRICS = [(0, 4, "Hello darkness, my old friend"), (4, 8, "..."), (8, 16, "I've come to talk with you again"),
          (16, 24, "Because a vision softly creeping"), (24, 30, "Left its seeds")]
NOTES = [(2, "Verse 1", "ff2d6cdf"), (9, "watch the\nbreak", "ffd0a030"), (20, "Solo 2", "ff40a060")]
TIME_SIGNATURES = [("4/4", 0.0, 0), ("3/4", 16.0, 8)]
# The control bar strip under the menu bar, its toolbars and the bottom panel's tab bar.
MENU = 24
BAR_HEIGHT = 80
TOOLBAR = 46
TAB_BAR = 30  # the bottom panel's tab bar; the pages sit 5 pixels inside the rest


def start_program(args, **popen_args):
    process = subprocess.Popen(args, **popen_args)
    atexit.register(_end, process)
    return process


def _end(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def fail(message, log=""):
    print("FAIL:", message)
    if log:
        print("---- log ----\n" + log[-6000:])
    sys.exit(1)


def newest_log(home):
    """The log file of the program's latest start in home, or None."""
    logs = sorted(glob.glob(os.path.join(home, ".config/Orvanix/Lyrovant/logs/*.txt")), key=os.path.getmtime)
    return logs[-1] if logs else None


def read_log(home):
    log = newest_log(home)
    return open(log, errors="replace").read() if log else ""


# Per home, the newest log when the latest start() began: until that start has made its own log
# file, the newest one is an earlier start's.
_log_before_start = {}


def wait_start_log(home, p=None, timeout=60):
    """Waits until the latest start() in home has made its log file."""
    if home not in _log_before_start:
        return
    deadline = time.time() + timeout
    while newest_log(home) == _log_before_start[home]:
        if p is not None and p.poll() is not None:
            fail("the program ended (exit code %s)" % p.poll(), read_log(home))
        if time.time() > deadline:
            fail("the program made no log file", read_log(home))
        time.sleep(0.1)


def crop_stat(image, geometry, stat="mean"):
    out = subprocess.run(["convert", image, "-crop", geometry, "+repage", "-colorspace", "Gray",
                          "-format", "%[fx:" + stat + "]", "info:"], capture_output=True, text=True, check=True)
    return float(out.stdout.strip())


def mean_colour(image, geometry):
    out = subprocess.run(["convert", image, "-crop", geometry, "+repage", "-scale", "1x1!",
                          "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
                         capture_output=True, text=True, check=True)
    return tuple(int(v) for v in out.stdout.strip().split(","))


def difference(a, b, geometry):
    """Mean absolute difference (0..1) of two screenshots inside a rectangle."""
    out = subprocess.run(["convert", a, b, "-crop", geometry, "+repage", "-compose", "difference", "-composite",
                          "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, check=True)
    # The figure may come in exponent form (3.2e-06).
    values = [float(v) for v in re.findall(r"[0-9.]+(?:e[-+]?[0-9]+)?", out.stdout)]
    return values[0] if values else 0.0


def shot(name):
    path = os.path.join(SHOTS, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def shot_when_changed(before, name, geometry, threshold, timeout=10.0):
    """Takes screenshots until the rectangle differs from `before` by at least `threshold` (the
    program may not have painted yet on a busy machine) or the time is up; returns the last
    screenshot and its difference."""
    deadline = time.time() + timeout
    while True:
        path = shot(name)
        change = difference(before, path, geometry)
        if change >= threshold or time.time() > deadline:
            return path, change
        time.sleep(0.2)


def shot_until(name, done, timeout=10.0):
    """Screenshots until done(path) holds or the time is up; the last path and whether it held."""
    deadline = time.time() + timeout
    while True:
        path = shot(name)
        if done(path):
            return path, True
        if time.time() > deadline:
            return path, False
        time.sleep(0.15)


def window_shot_until(title, name, done, timeout=30.0, min_width=0):
    """Screenshots cropped to the window of this title until done(path) holds or the time is up;
    the window is found anew for each (it may be placed after it first shows). The last cropped
    screenshot and whether it held."""
    out = os.path.join(SHOTS, name)

    def cropped_done(full):
        window = find_window(title, timeout=5, min_width=min_width)
        if window is None:
            return False
        _, x, y, w, h = window
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out], check=True)
        return done(out)

    _, held = shot_until(name.replace(".png", "_full.png"), cropped_done, timeout)
    return out, held


def wait_until_still(geometry, timeout=90):
    """Takes screenshots until two in a row are alike inside the rectangle (or the time is up)."""
    a, b = SCRATCH + "settle_a.png", SCRATCH + "settle_b.png"
    previous = shot(a)
    deadline = time.time() + timeout
    while time.time() < deadline:
        time.sleep(0.5)
        current = shot(b if previous.endswith(a) else a)
        if difference(previous, current, geometry) == 0.0:
            return
        previous = current


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=False, stderr=subprocess.DEVNULL)


def search_windows(*criteria):
    """Ids of the windows `xdotool search` finds (criteria: its options, e.g. "--name", "^menu$").
    The search reads the windows' properties one by one, and a window that goes meanwhile (a
    tooltip shown and hidden) ends it with an X error and no answer, which must not read as "no
    such window": such a search is made again."""
    for _ in range(20):
        out = subprocess.run(["xdotool", "search"] + [str(c) for c in criteria], capture_output=True, text=True)
        if "X Error" not in out.stderr:
            return out.stdout.split()
        time.sleep(0.05)
    fail("xdotool search %s kept failing: %s" % (" ".join(str(c) for c in criteria), out.stderr.strip()))


def window_geometry(wid):
    """(x, y, w, h) of a window, or None when it has gone."""
    out = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True).stdout
    m = re.search(r"Position: (-?\d+),(-?\d+).*?Geometry: (\d+)x(\d+)", out, re.S)
    return tuple(int(v) for v in m.groups()) if m else None


def main_window():
    """(id, x, y, w, h) of the newest main window on screen, or None."""
    for wid in reversed(search_windows("--name", "Lyrovant 5")):
        geometry = window_geometry(wid)
        if geometry:
            return (wid,) + geometry
    return None


def window_origin():
    found = main_window()
    return (found[0], found[1:3]) if found else (None, (0, 0))


class Session:
    """One run of the program with the song, in its own home folder."""

    def __init__(self, home, song):
        self.home = home
        self.p = start(home, song)

    def wait_audio_loaded(self):
        """Waits until the log says the song's audio has loaded; fails when it does not."""
        wait_start_log(self.home, self.p)
        deadline = time.time() + 60
        while time.time() < deadline and read_log(self.home).count("Audio file finished loading") < 1:
            if self.p.poll() is not None:
                fail("the program ended (exit code %s)" % self.p.poll(), read_log(self.home))
            time.sleep(0.1)
        if "Audio file finished loading" not in read_log(self.home):
            self.p.kill()
            fail("the song did not load", read_log(self.home))

    def wait_loaded(self):
        self.wait_audio_loaded()
        # Let the analysis place the bars; dismiss an "Audio Error" alert should one come up.
        time.sleep(6)
        if "Audio Error" in read_log(self.home):
            xdo("key", "Return")
            time.sleep(1)
        # A fresh home shows the start-up tip over the window (it comes back next start).
        close_start_up_tip(self.home)
        self.window, self.origin = window_origin()
        if self.window:
            xdo("windowfocus", self.window)
        time.sleep(0.3)
        # A loaded song starts playing (the program's default). On the silent device it runs to
        # its end far faster than real time, yet on a busy machine it may still be playing: wait
        # until the window stands still, so the steps below start from a stopped song.
        wait_until_still("1200x760+%d+%d" % self.origin)

    def at(self, x, y):
        """Screen coordinates of a point of the window's content."""
        return self.origin[0] + x, self.origin[1] + y

    def quit(self):
        self.p.send_signal(signal.SIGINT)
        code = self.p.wait(timeout=30)
        if code != 0:
            fail("exit code %d" % code, read_log(self.home))


class ControlBarSession(Session):
    """The shared session, waiting for the analysis and measuring the control bar's parts."""

    def wait_loaded(self):
        self.wait_audio_loaded()
        # The analysis places the bars; the count-in waits for it.
        deadline = time.time() + 90
        while time.time() < deadline and "Sections analysed: " not in read_log(self.home):
            time.sleep(0.2)
        # The start-up tip shows over the window once start-up has completed (later on a busy
        # machine); close it before working the window, which it would keep from its keys.
        close_start_up_tip(self.home)
        found = main_window()
        if not found:
            fail("no main window", read_log(self.home))
        self.window, self.ox, self.oy, self.w, self.h = found
        self.side = max(100, (self.w - 270) // 2)
        # A loaded song starts playing; on the silent device it soon reaches its end.
        self.wait_bar_still()

    def wait_bar_still(self):
        """Takes screenshots until two in a row are alike inside the control bar (or 90 s pass).
        No proof that the song has stopped: a program starved of the processor stands still while
        it plays."""
        a, b = SCRATCH + "cb_settle_a.png", SCRATCH + "cb_settle_b.png"
        previous = shot(a)
        deadline = time.time() + 90
        while time.time() < deadline:
            time.sleep(0.5)
            current = shot(b if previous.endswith(a) else a)
            if difference(previous, current, self.bar()) == 0.0:
                break
            previous = current

    def key(self, key):
        xdo("windowfocus", "--sync", self.window)
        xdo("key", key)

    def bar(self):
        return "%dx%d+%d+%d" % (self.w, BAR_HEIGHT, self.ox, self.oy + MENU)

    def readout(self):
        return "%dx%d+%d+%d" % (self.w - 2 * self.side, BAR_HEIGHT - 10, self.ox + self.side, self.oy + MENU + 5)

    def left_toolbar(self):
        return "%dx%d+%d+%d" % (self.side, TOOLBAR, self.ox, self.oy + MENU + (BAR_HEIGHT - TOOLBAR) // 2)

    def right_toolbar(self):
        return "%dx%d+%d+%d" % (self.side, TOOLBAR, self.ox + self.w - self.side, self.oy + MENU + (BAR_HEIGHT - TOOLBAR) // 2)

    def centre(self):
        """The middle of the waveform view, where the count-in box shows (the bottom panel takes
        the window's lower part)."""
        middle = self.oy + MENU + BAR_HEIGHT + (self.h - MENU - BAR_HEIGHT - BOTTOM_PANEL) // 2
        return "160x100+%d+%d" % (self.ox + self.w // 2 + 50 - 80, middle - 50)

    def bottom_panel(self):
        return "%dx%d+%d+%d" % (self.w, BOTTOM_PANEL, self.ox, self.oy + self.h - BOTTOM_PANEL)

    def tools_page(self):
        """Screen origin and width of the bottom panel's pages."""
        return self.ox + 5, self.oy + self.h - BOTTOM_PANEL + TAB_BAR + 5, self.w - 10


def open_song(home, song):
    """Runs the program on song until it has loaded, with the start-up tip closed; the session
    also gives the work area's top and the lanes' left edge and width on screen (top, lane_left,
    lane_width)."""
    s = Session(home, song)
    s.wait_loaded()
    close_start_up_tip(home)
    ox, oy = s.origin
    s.top = oy + WORK_AREA_TOP
    s.lane_left, s.lane_width = ox + HEADER_COLUMN, 1200 - HEADER_COLUMN - 1
    return s


def silence_audio(home):
    """Gives home a silent ALSA default device: there is no sound card here, and playback on the
    null device runs far faster than real time."""
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")


def click_song(home, seconds=30, name="clicks.wav"):
    """Makes `seconds` of clicks at 120 BPM in home's music folder (named name) and a silent
    sound device; returns the song's path. As a metronome counts 4/4, the first click of every
    four is lower and louder, so the song's bars start at its first click: of clicks all alike no
    beat is the first of a bar, and the analysis may start the bars on any of them."""
    song = os.path.join(home, "music", name)
    os.makedirs(os.path.dirname(song), exist_ok=True)
    accent, click = os.path.join(home, "accent.wav"), os.path.join(home, "click.wav")
    for path, pitch, gain in ((accent, "500", "3"), (click, "1000", "0")):
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", path, "synth", "0.05", "sine", pitch, "gain", gain,
                        "pad", "0", "0.45"], check=True, stderr=subprocess.DEVNULL)
    bars = (seconds + 1) // 2
    subprocess.run(["sox", accent, click, click, click, song, "repeat", str(bars - 1), "trim", "0", str(seconds)],
                   check=True, stderr=subprocess.DEVNULL)
    for path in (accent, click):
        os.remove(path)
    silence_audio(home)
    return song


def save_song(home):
    """Ctrl+S to the program: the click song's document is written into its song folder. Waits
    up to 10 s for the file and returns its path."""
    xdo("key", "ctrl+s")
    saved = os.path.join(home, "Documents/Lyrovant/Songs/music/clicks.lvsong/clicks.song")
    deadline = time.time() + 10
    while time.time() < deadline and not os.path.exists(saved):
        time.sleep(0.1)
    return saved


def analysed_song_document(home):
    """Makes a 30-second click song in home (with a silent sound device), lets a first run of the
    program analyse it and save its song document with Ctrl+S, and returns the document's path."""
    song = click_song(home)
    first = Session(home, song)
    first.wait_loaded()
    saved = save_song(home)
    first.quit()
    if not os.path.exists(saved):
        fail("the first run saved no song document", read_log(home))
    return saved


def write_song_document(path, chords, sections, key="G", lyrics=None, notes=None, time_signatures=None):
    """Writes the test's own markers into a saved song document and switches its analyses off (they
    would replace them). chords: (start, end, label); sections: (start, end, name, bars, colour);
    lyrics: (start, end, text); notes: (time, text, colour); time_signatures: (text, start, bar
    number). A list left as None leaves that part of the document as it was."""
    tree = ET.parse(path)
    root = tree.getroot()

    def child(parent, tag):
        found = parent.find(tag)
        return found if found is not None else ET.SubElement(parent, tag)

    def fresh(parent, tag):
        for old in parent.findall(tag):
            parent.remove(old)
        return ET.SubElement(parent, tag)

    analyzers = child(root, "Analyzers")
    for flag in ("computeBeats", "computeChords", "computeSections", "computeKey", "computeTuning"):
        analyzers.set(flag, "0")
    tonal = child(root, "Tonal")
    tonal.set("Key", key)
    tonal.set("RealKey", key)
    lane = fresh(tonal, "Chords")
    for start, end, label in chords:
        ET.SubElement(lane, "Marker", startTime=str(start), endTime=str(end), markerText=label, markerColor="ffe1dfdf")
    lane = fresh(child(root, "Sections"), "SectionTimings")
    for start, end, name, bars, colour in sections:
        ET.SubElement(lane, "Marker", startTime=str(start), endTime=str(end), markerText=name,
                      markerColor=colour, numBars=str(bars))
    if lyrics is not None:
        lane = fresh(root, "Lyric")
        for start, end, text in lyrics:
            ET.SubElement(lane, "Marker", startTime=str(start), endTime=str(end), markerText=text,
                          markerColor="ff5a6e8c")
    if notes is not None:
        lane = fresh(root, "Markers")
        for start, text, colour in notes:
            ET.SubElement(lane, "Marker", startTime=str(start), endTime=str(start), markerText=text, markerColor=colour)
    if time_signatures is not None:
        lane = fresh(root, "TimeSigs")
        for text, start, bar in time_signatures:
            ET.SubElement(lane, "Marker", markerText=text, startTime=str(start), barNumber=str(bar), addedBar="0")
    tree.write(path)


def key_to(window, key):
    """Presses key in window (a find_window tuple or a window id). Keys go to the window holding
    the X focus, which without a window manager is not always the one just opened, so give it the
    focus first."""
    if window:
        xdo("windowfocus", "--sync", window[0] if isinstance(window, tuple) else window)
    xdo("key", key)


def menu_windows():
    """Ids of the popup menus on screen: the framework shows each in a window of its own named
    "menu"."""
    return set(search_windows("--onlyvisible", "--name", "^menu$"))


def click_opens_menu(point, button="1", timeout=10.0):
    """Clicks at `point` and waits until a new menu window shows; whether one did. A busy machine
    may take longer to show the menu than any fixed pause, and keys or clicks meant for it would
    then reach the window under it. The menu's own window is watched, not the screen: a playing
    song turns the view's page and at its end stops and goes back to its start, which changes
    the screen under a menu as much as the menu does."""
    before = menu_windows()
    click_at(point, button)
    deadline = time.time() + timeout
    while not (menu_windows() - before):
        if time.time() > deadline:
            return False
        time.sleep(0.05)
    # The framework takes a release as a pick only 250 ms after the menu's window is made, and
    # draws it after it shows.
    time.sleep(0.3)
    return True


def file_menu_item(s, from_bottom):
    """Opens the File menu and picks the item `from_bottom` places above its end (1 is Quit). With
    a song open every item from "Export Audio..." down to "Quit" is enabled."""
    if not click_opens_menu(s.at(16, 12)):
        s.p.kill()
        fail("a click on File opened no menu", read_log(s.home))
    for _ in range(from_bottom):
        xdo("key", "Up")
        time.sleep(0.1)
    xdo("key", "Return")


def double_click():
    """A double-click where the mouse is. The two clicks go out back to back: the framework tells a
    double-click by the X server's times of the presses, and a pause between them in this script
    (which a busy machine may stretch past the double-click time) made it two single clicks."""
    xdo("click", "--repeat", "2", "--delay", "0", "1")


def click_at(point, button="1"):
    xdo("mousemove", str(point[0]), str(point[1]))
    xdo("click", button)


def type_path(window, field, path):
    """Clicks into the path field at `field` (window coordinates) and replaces its text."""
    xdo("windowfocus", "--sync", window[0])
    click_at((window[1] + field[0], window[2] + field[1]))
    time.sleep(0.3)
    xdo("key", "ctrl+a")
    xdo("type", "--delay", "5", path)
    time.sleep(0.3)


def wait_file(path, timeout=60):
    """True once path exists and is not empty."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.2)
    return False


def find_window(name, timeout=15, min_width=0):
    """(id, x, y, w, h) of the newest window with exactly this title, or None. min_width passes
    over narrower ones (the framework's small hidden windows may share a program's title)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for wid in reversed(search_windows("--name", "^%s$" % re.escape(name))):
            geometry = window_geometry(wid)
            if geometry and geometry[2] >= min_width:
                return (wid,) + geometry
        time.sleep(0.2)
    return None


def wait_gone(name, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if find_window(name, timeout=0.1) is None:
            return True
        time.sleep(0.2)
    return False


def start_up_tip_decided(home, timeout=60):
    """Waits until the program has said whether it shows the start-up tip in this start (it says so
    once per start, seconds after the song on a busy machine); True when it shows it."""
    wait_start_log(home)
    deadline = time.time() + timeout
    while time.time() < deadline:
        log = read_log(home)
        if "Showing the tip " in log:
            return True
        if "Not showing the tip " in log:
            return False
        time.sleep(0.2)
    fail("the program did not say whether it shows the start-up tip", read_log(home))


def close_start_up_tip(home):
    """Closes the start-up tip if this start shows it: it is modal, so while it is open no other
    window gets keys; waiting for the program's word keeps a late tip from swallowing the test's
    clicks."""
    if not start_up_tip_decided(home) or newest_log(home) in _starts_whose_tip_closed:
        return
    tip = find_window("What's New", timeout=30)
    if tip is None:
        fail("the start-up tip was logged but not shown", read_log(home))
    key_to(tip, "Escape")
    if not wait_gone("What's New"):
        fail("the start-up tip did not close", read_log(home))
    _starts_whose_tip_closed.add(newest_log(home))


# The starts (by their log file) whose tip a test has closed: a second call in one start does nothing.
_starts_whose_tip_closed = set()


def close_first_start_tip(home):
    """On a first start the tip always shows: closes it, and fails when it does not show."""
    if not start_up_tip_decided(home):
        fail("the first start showed no start-up tip", read_log(home))
    close_start_up_tip(home)


def start(home, song, **extra_env):
    """Starts the program on song with home as its home folder (settings, logs and song folders
    inside it), extra_env added to its environment, and without its output."""
    _log_before_start[home] = newest_log(home)
    env = dict(os.environ, HOME=home, **extra_env)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_CACHE_HOME", None)
    return start_program([PROGRAM, song], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_log(home, p, text, timeout=60, count=1):
    wait_start_log(home, p, timeout)
    deadline = time.time() + timeout
    while time.time() < deadline:
        if read_log(home).count(text) >= count:
            return True
        if p.poll() is not None:
            return False
        time.sleep(0.1)
    return False


def double_click_opens_song(home, p, x, y, expected, where):
    """Double-clicks at (x, y) and waits for one more audio file to finish loading; fails unless
    one does and the log then names `expected` (the song's file or title). `where` names the
    place clicked in the failure message ("in the browser")."""
    loads = read_log(home).count("Audio file finished loading")
    xdo("mousemove", x, y)
    time.sleep(0.3)
    double_click()
    if not wait_log(home, p, "Audio file finished loading", timeout=60, count=loads + 1):
        fail("a double-click %s opened no song" % where, read_log(home))
    if expected not in read_log(home):
        fail("the double-click %s opened the wrong song" % where, read_log(home))


def quit_program(home, p):
    p.send_signal(signal.SIGINT)
    try:
        code = p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        fail("the program did not quit", read_log(home))
    if code != 0:
        fail("exit code %d" % code, read_log(home))


def window_shot(window, name):
    """The screen cropped to a window (with a margin for a call-out next to it)."""
    full = shot(name.replace(".png", "_full.png"))
    wid, x, y, w, h = window
    out = os.path.join(SHOTS, name)
    subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out], check=True)
    return full, out


def crop_shot(image, geometry, name):
    """Crops a screenshot into a new one in the screenshot folder."""
    subprocess.run(["convert", image, "-crop", geometry, "+repage", os.path.join(SHOTS, name)], check=True)


def clear_recent_files(home):
    """Empties the recent-files list in the settings file, so that the next start opens no song."""
    path = os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")
    tree = ET.parse(path)
    root = tree.getroot()
    for value in root.findall("VALUE"):
        if value.get("name") == "RecentFiles":
            root.remove(value)
    tree.write(path)


def open_external_connections(s, home, menu_shot=None):
    """Edit > External Connections... (the last item but one: Up twice from the menu's end) in the
    session's window; the editor window's (id, x, y, w, h). Fails when it does not open."""
    ox, oy = s.origin
    xdo("mousemove", ox + 58, oy + 11)  # the "Edit" title of the menu bar
    xdo("click", "1")
    time.sleep(0.6)
    if menu_shot:
        shot(menu_shot)
    xdo("key", "Up")
    xdo("key", "Up")
    xdo("key", "Return")
    editor = find_window("External Connections")
    if editor is None:
        fail("the External Connections editor did not open", read_log(home))
    return editor


def settings_text(home):
    path = os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")
    return open(path, errors="replace").read() if os.path.exists(path) else ""
