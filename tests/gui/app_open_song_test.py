#!/usr/bin/python3
"""Opens a generated song from the command line in the real program and checks that its song
document is placed in the song folder, its audio loads, its waveform is drawn and Ctrl+S saves
it. In the same run it works the workspace from the window: zoom-to-fit and zoom in by key, a loop
drawn by dragging in the waveform, scrolling by the scrollbar, zooming by the
wheel, a click moving the playhead, playback moving the playhead (through a silent ALSA device);
then it opens the song again under two more colour themes. Every step leaves a screenshot in the
screenshots folder beside the first one.

Usage: app_open_song_test.py PATH_TO_LYROVANT SCREENSHOT.png
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_process import start_program  # noqa: E402

PROGRAM, SCREENSHOT = sys.argv[1], sys.argv[2]
# Tests that import this module pass either one screenshot's path or the screenshot folder.
SHOTS = SCREENSHOT if os.path.isdir(SCREENSHOT) else os.path.dirname(os.path.abspath(SCREENSHOT))

# Where the workspace sits in the window (menu bar, then the 80-px control bar strip); the work
# area's header column is 100 px wide and its bar lane 35 px high.
MENU_AND_CONTROL_BAR = 24 + 80
OVERVIEW = 40  # the overview strip between the control bar and the work area
BOTTOM_PANEL = 260  # the bottom panel under the work area (default scale)
WORK_AREA_BOTTOM = 760 - BOTTOM_PANEL  # in the 1200 x 760 window
WORK_AREA_TOP = MENU_AND_CONTROL_BAR + OVERVIEW
HEADER_COLUMN = 101
BAR_LANE = 35


def fail(message, log=""):
    print("FAIL:", message)
    if log:
        print("---- log ----\n" + log[-6000:])
    sys.exit(1)


def read_log(home):
    logs = sorted(glob.glob(os.path.join(home, ".config/Orvanix/Lyrovant/logs/*.txt")), key=os.path.getmtime)
    return open(logs[-1], errors="replace").read() if logs else ""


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


def wait_until_still(geometry, timeout=90):
    """Takes screenshots until two in a row are alike inside the rectangle (or the time is up)."""
    previous = shot("settle_a.png")
    deadline = time.time() + timeout
    while time.time() < deadline:
        time.sleep(0.5)
        current = shot("settle_b.png" if previous.endswith("settle_a.png") else "settle_a.png")
        if difference(previous, current, geometry) == 0.0:
            return
        previous = current


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=False, stderr=subprocess.DEVNULL)


def window_origin():
    ids = subprocess.run(["xdotool", "search", "--name", "Lyrovant 5"], capture_output=True, text=True).stdout.split()
    if not ids:
        return None, (0, 0)
    out = subprocess.run(["xdotool", "getwindowgeometry", ids[-1]], capture_output=True, text=True).stdout
    m = re.search(r"Position: (\d+),(\d+)", out)
    return ids[-1], ((int(m.group(1)), int(m.group(2))) if m else (0, 0))


class Session:
    """One run of the program with the song, in its own home folder."""

    def __init__(self, home, song):
        self.home = home
        env = dict(os.environ, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_CACHE_HOME", None)
        self.p = start_program([PROGRAM, song], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_loaded(self):
        deadline = time.time() + 60
        while time.time() < deadline and read_log(self.home).count("Audio file finished loading") < 1:
            if self.p.poll() is not None:
                fail("the program ended (exit code %s)" % self.p.poll(), read_log(self.home))
            time.sleep(0.1)
        if "Audio file finished loading" not in read_log(self.home):
            self.p.kill()
            fail("the song did not load", read_log(self.home))
        # Let the analysis place the bars; dismiss an "Audio Error" alert should one come up.
        time.sleep(6)
        if "Audio Error" in read_log(self.home):
            xdo("key", "Return")
            time.sleep(1)
        # A fresh home shows the start-up tip over the window; Escape closes it (it comes back next start).
        if "Showing the tip" in read_log(self.home):
            xdo("key", "Escape")
            time.sleep(1)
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


def open_song(home, song):
    """Runs the program on song until it has loaded, with the start-up tip closed; the session
    also gives the work area's top and the lanes' left edge and width on screen (top, lane_left,
    lane_width)."""
    import app_settings_test as dialogs  # the tip is one of its windows; it imports nothing of ours
    s = Session(home, song)
    s.wait_loaded()
    dialogs.close_start_up_tip(home)
    ox, oy = s.origin
    s.top = oy + WORK_AREA_TOP
    s.lane_left, s.lane_width = ox + HEADER_COLUMN, 1200 - HEADER_COLUMN - 1
    return s


def click_song(home):
    """Makes 30 s of clicks at 120 BPM in home and a silent ALSA device (no sound card here; playback
    then runs far faster than real time); returns the song's path."""
    song = os.path.join(home, "music", "clicks.wav")
    os.makedirs(os.path.dirname(song))
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", song, "synth", "0.05", "sine", "1000",
                    "pad", "0", "0.45", "repeat", "59"], check=True, stderr=subprocess.DEVNULL)
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")
    return song


def analysed_song_document(home):
    """Makes a 30-second click song in home (with a silent sound device), lets a first run of the
    program analyse it and save its song document with Ctrl+S, and returns the document's path."""
    song = click_song(home)
    first = Session(home, song)
    first.wait_loaded()
    xdo("key", "ctrl+s")
    saved = os.path.join(home, "Documents/Lyrovant/Songs/music/clicks.lvsong/clicks.song")
    deadline = time.time() + 10
    while time.time() < deadline and not os.path.exists(saved):
        time.sleep(0.1)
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


def set_theme(home, theme):
    path = os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")
    tree = ET.parse(path)
    for value in tree.getroot().iter("VALUE"):
        if value.get("name") == "AppSettings":
            for child in value:
                child.set("ThemeFilename", theme + ".theme")
    tree.write(path)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-song-")
    try:
        song = click_song(home)

        s = Session(home, song)
        s.wait_loaded()
        log = read_log(home)
        if "Created Song file: " not in log:
            s.p.kill()
            fail("no song document was created for the audio file", log)

        # The window with its menus, the song shown whole (zoom to fit).
        shot(os.path.basename(SCREENSHOT))
        fit = shot("workspace_zoom_fit.png")
        ox, oy = s.origin
        work_top = oy + WORK_AREA_TOP
        viewer = "900x260+%d+%d" % (ox + HEADER_COLUMN + 20, work_top + BAR_LANE + 40)
        bar_lane = "1000x%d+%d+%d" % (BAR_LANE - 2, ox + HEADER_COLUMN, work_top + 2)
        subprocess.run(["convert", fit, "-crop", "1100x60+%d+%d" % (ox + HEADER_COLUMN - 5, work_top - 5), "+repage",
                        os.path.join(SHOTS, "workspace_bar_lane.png")], check=True)

        # Zoom in by key: the clicks spread out.
        xdo("key", "Up")
        xdo("key", "Up")
        zoomed, zoom_change = shot_when_changed(fit, "workspace_zoomed_in.png", viewer, 0.01)

        # Dragging the scrollbar's thumb scrolls the zoomed view.
        bar_y = oy + WORK_AREA_BOTTOM - 1 - 7
        xdo("mousemove", ox + 650, bar_y)
        time.sleep(0.2)
        xdo("mousedown", "1")
        for dx in range(0, 161, 20):
            xdo("mousemove", ox + 650 + dx, bar_y)
            time.sleep(0.05)
        xdo("mouseup", "1")
        scrolled, scroll_change = shot_when_changed(zoomed, "workspace_scrolled.png", bar_lane, 0.005)

        # The wheel over the viewer zooms (out, here).
        xdo("mousemove", ox + 650, work_top + 300)
        time.sleep(0.2)
        xdo("click", "5")
        wheeled, wheel_change = shot_when_changed(scrolled, "workspace_wheel_zoom.png", bar_lane, 0.005)

        # Back to the whole song: zoom out by key until it stops changing.
        for _ in range(4):
            xdo("key", "Down")
        time.sleep(0.6)

        # A click in the viewer moves the playhead there.
        click_x = ox + HEADER_COLUMN + 250
        before_click = shot("workspace_before_click.png")
        xdo("mousemove", click_x, work_top + 250)
        time.sleep(0.2)
        xdo("click", "1")
        clicked, click_change = shot_when_changed(before_click, "workspace_click_moves_playhead.png",
                                                  "12x300+%d+%d" % (click_x - 6, work_top + 100), 0.01)

        # A loop drawn by dragging in the waveform's lower quarter (the viewer runs from below the
        # bar lane to the scrollbar strip, 14 px above the work area's bottom).
        y = oy + WORK_AREA_BOTTOM - 1 - 14 - 40
        x0, x1 = ox + HEADER_COLUMN + 300, ox + HEADER_COLUMN + 600
        before_loop = shot("workspace_before_loop.png")
        xdo("mousemove", x0, y)
        time.sleep(0.2)
        xdo("mousedown", "1")
        for x in range(x0, x1 + 1, 30):
            xdo("mousemove", x, y)
            time.sleep(0.05)
        xdo("mouseup", "1")
        outside = "150x200+%d+%d" % (ox + HEADER_COLUMN + 60, work_top + BAR_LANE + 60)
        looped, loop_change = shot_when_changed(before_loop, "workspace_loop.png", outside, 0.005)

        # Playback: the playhead moves between two looks.
        xdo("mousemove", ox + 600, oy + 70)  # rest the pointer on the empty control bar strip
        xdo("key", "space")
        time.sleep(0.7)
        playing_a = shot("workspace_playing_1.png")
        time.sleep(0.35)
        playing_b, play_change = shot_when_changed(playing_a, "workspace_playing_2.png",
                                                   "1050x500+%d+%d" % (ox + HEADER_COLUMN, work_top), 1e-9)
        xdo("key", "space")
        time.sleep(0.3)

        # A click in the bar lane makes it the active lane; quitting with it active must stay clean.
        xdo("mousemove", ox + HEADER_COLUMN + 400, work_top + BAR_LANE - 8)
        time.sleep(0.2)
        xdo("click", "1")
        time.sleep(0.3)

        # The sections come after the beats, without being asked for; the song is saved once they
        # are in.
        deadline = time.time() + 60
        while time.time() < deadline and "Sections analysed: " not in read_log(home):
            time.sleep(0.2)

        # Ctrl+S saves the new song into its song folder.
        xdo("key", "ctrl+s")
        saved = os.path.join(home, "Documents/Lyrovant/Songs/music/clicks.lvsong/clicks.song")
        deadline = time.time() + 10
        while time.time() < deadline and not os.path.exists(saved):
            time.sleep(0.1)
        s.quit()
        log = read_log(home)

        # The waveform of the clicks fills the workspace; a window without it stays dark.
        waveform = crop_stat(SCREENSHOT, "1000x500+140+150")
        if waveform < 0.12:
            fail("no waveform drawn (mean brightness %.3f)" % waveform, log)
        if crop_stat(fit, "600x20+%d+%d" % (ox + 2, oy + 2), "standard_deviation") < 0.02:
            fail("the window shows no menu bar", log)
        if crop_stat(fit, bar_lane, "standard_deviation") < 0.02:
            fail("the bar lane shows no bar numbers or lines", log)
        if zoom_change < 0.01:
            fail("zooming in changed nothing in the viewer (%.4f)" % zoom_change, log)
        if scroll_change < 0.005:
            fail("dragging the scrollbar did not scroll the view (%.4f)" % scroll_change, log)
        if wheel_change < 0.005:
            fail("the wheel did not zoom the view (%.4f)" % wheel_change, log)
        if click_change < 0.01:
            fail("a click in the viewer did not move the playhead (%.4f)" % click_change, log)
        if loop_change < 0.005:
            fail("dragging a range drew no loop (%.4f)" % loop_change, log)
        if play_change <= 0.0:
            fail("the playhead did not move during playback", log)
        # A new song is written only when the user saves it; its place is decided at once.
        expected = os.path.join(home, "Documents/Lyrovant/Songs/music/clicks.song")
        if "Created Song file: '%s'" % expected not in log:
            fail("the new song's document is not placed in the song folder", log)
        if not os.path.exists(saved):
            fail("Ctrl+S did not write the song file " + saved, log)
        text = open(saved, errors="replace").read()
        if "<SongData" not in text or song not in text:
            fail("the saved song file does not name its audio:\n" + text[:500], log)
        if "Sections analysed: " not in log or "<Hierarchy" not in text or "<Level " not in text:
            fail("the new song got no section hierarchy:\n" + text[:1500], log)

        # Two more themes: the same song, another look.
        colours = {"Orange Crush": mean_colour(fit, "%dx300+%d+%d" % (HEADER_COLUMN - 2, ox + 1, work_top + 40))}
        for theme in ("A Whiter Shade of Pale", "Black and Blue"):
            set_theme(home, theme)
            t = Session(home, song)
            t.wait_loaded()
            path = shot("workspace_theme_%s.png" % theme.replace(" ", "_"))
            tx, ty = t.origin
            colours[theme] = mean_colour(path, "%dx300+%d+%d" % (HEADER_COLUMN - 2, tx + 1, ty + WORK_AREA_TOP + 40))
            t.quit()
        if len(set(colours.values())) < 3:
            fail("the three themes look alike: %s" % colours, read_log(home))
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
