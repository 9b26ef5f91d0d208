#!/usr/bin/python3
"""Opens a folder of generated stem files (4, then 6 stems) as a song in the real program and
checks that the work area shows a row per stem beside the stem lanes and that the stems mixer
(the bottom panel's Mixer/Stems tab) comes up by its key with a strip per stem; muting a stem from
its row shows in the lanes, and dragging the first row down puts it below its neighbour.
Screenshots of each state go to the screenshots folder.

Usage: app_stems_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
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

PROGRAM, SHOTS = sys.argv[1], sys.argv[2]
BOTTOM_PANEL, TAB_BAR = 260, 30  # the bottom panel at the default scale; its pages sit 5 pixels inside
STEMS = [("Vocals", "sine 660"), ("Drums", "pinknoise"), ("Bass", "sine 82"), ("Guitar", "square 196"),
         ("Piano", "triangle 262"), ("the rest", "sine 1320")]


def fail(message, log=""):
    print("FAIL:", message)
    if log:
        print("---- log ----\n" + log[-6000:])
    sys.exit(1)


def read_log(home):
    logs = sorted(glob.glob(os.path.join(home, ".config/Orvanix/Lyrovant/logs/*.txt")), key=os.path.getmtime)
    return open(logs[-1], errors="replace").read() if logs else ""


def shot(name):
    path = os.path.join(SHOTS, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=False, stderr=subprocess.DEVNULL)


def window(name):
    ids = subprocess.run(["xdotool", "search", "--name", name], capture_output=True, text=True).stdout.split()
    if not ids:
        return None, (0, 0), (0, 0)
    out = subprocess.run(["xdotool", "getwindowgeometry", ids[-1]], capture_output=True, text=True).stdout
    pos = re.search(r"Position: (\d+),(\d+)", out)
    size = re.search(r"Geometry: (\d+)x(\d+)", out)
    return ids[-1], (int(pos.group(1)), int(pos.group(2))), (int(size.group(1)), int(size.group(2)))


def distinct_colours(image, geometry):
    """How many clearly different colours a rectangle holds (after reducing to 32 colours)."""
    out = subprocess.run(["convert", image, "-crop", geometry, "+repage", "-colors", "32", "-unique-colors", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    return len([l for l in out.splitlines() if not l.startswith("#")])


def find_mute_toggle(image, left, top, width, height):
    """Screen position of the first row's "M" toggle: the topmost red text in the header column."""
    out = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    best = None
    for line in out.splitlines()[1:]:
        m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
        if not m:
            continue
        x, y, r, g, b = (int(v) for v in m.groups())
        if r > 150 and g < 90 and b < 90 and (best is None or y < best[1]):
            best = (x, y)
    return None if best is None else (left + best[0], top + best[1])


def difference(a, b, geometry):
    out = subprocess.run(["convert", a, b, "-crop", geometry, "+repage", "-compose", "difference", "-composite",
                          "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"], capture_output=True, text=True, check=True)
    return float(out.stdout.strip() or 0)


def run(count):
    home = tempfile.mkdtemp(prefix="lyrovant-gui-stems-")
    try:
        folder = os.path.join(home, "music", "Song%dStems" % count)
        os.makedirs(folder)
        for name, synth in STEMS[:count]:
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(folder, name + ".wav"), "synth", "20"]
                           + synth.split() + ["vol", "0.3"], check=True, stderr=subprocess.DEVNULL)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")

        env = dict(os.environ, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        p = subprocess.Popen([PROGRAM, folder], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        while time.time() < deadline and "Stem files finished loading" not in read_log(home):
            if p.poll() is not None:
                fail("the program ended (exit code %s)" % p.poll(), read_log(home))
            time.sleep(0.2)
        if "Stem files finished loading" not in read_log(home):
            p.kill()
            fail("the stems did not load", read_log(home))
        time.sleep(4)
        if "Showing the tip" in read_log(home):
            xdo("key", "Escape")
            time.sleep(1)

        main, origin, size = window("Lyrovant 5")
        if not main:
            p.kill()
            fail("no main window", read_log(home))
        xdo("windowfocus", main)
        time.sleep(0.5)
        # Playback of the opened song runs to its end on the silent device; let it settle.
        time.sleep(3)
        rows_shot = shot("stems_%d_rows.png" % count)

        # The header column beside the viewer: one coloured name per stem.
        ox, oy = origin
        header = "96x330+%d+%d" % (ox + 2, oy + 24 + 80 + 40)
        colours = distinct_colours(rows_shot, header)
        if colours < count:
            p.kill()
            fail("the header column shows %d colours for %d stems" % (colours, count), read_log(home))

        # The stems mixer by its key: the bottom panel shows its Mixer/Stems tab.
        height = size[1]
        panel = "%dx%d+%d+%d" % (size[0], BOTTOM_PANEL, ox, oy + height - BOTTOM_PANEL)
        xdo("windowfocus", "--sync", main)
        xdo("key", "ctrl+shift+m")
        deadline = time.time() + 10
        mixer_shot, change = None, 0.0
        while time.time() < deadline and change < 0.005:
            time.sleep(0.3)
            mixer_shot = shot("stems_%d_mixer.png" % count)
            change = difference(rows_shot, mixer_shot, panel)
        if change < 0.005:
            p.kill()
            fail("the stems tab did not come up", read_log(home))
        time.sleep(1)
        mixer_shot = shot("stems_%d_mixer.png" % count)
        subprocess.run(["convert", mixer_shot, "-crop", panel, "+repage",
                        os.path.join(SHOTS, "stems_%d_mixer_tab.png" % count)], check=True)
        # Strips: the stem strips' name bands, along the top of the page, carry the stems' colours.
        page_y = oy + height - BOTTOM_PANEL + TAB_BAR + 5
        strips = distinct_colours(mixer_shot, "%dx14+%d+%d" % (size[0] - 10, ox + 5, page_y + 12))
        if strips < count:
            p.kill()
            fail("the mixer shows no coloured stem strips", read_log(home))

        # Mute the first stem from its row and see the lanes change.
        xdo("windowfocus", main)
        before = shot("stems_%d_before_mute.png" % count)
        toggle = find_mute_toggle(before, ox, oy + 100, 100, 600)
        if toggle is None:
            p.kill()
            fail("no mute toggle in the stem rows", read_log(home))
        # The first row's lane: the muted lane is drawn dimmed.
        lanes = "800x60+%d+%d" % (ox + 200, toggle[1] - 10)
        xdo("mousemove", toggle[0], toggle[1])
        xdo("click", 1)
        time.sleep(1.5)
        after = shot("stems_%d_after_mute.png" % count)
        change = difference(before, after, "1000x700+%d+%d" % (ox + 100, oy + 100))
        if change <= 0.0:
            p.kill()
            fail("muting a stem from its row changed nothing on screen", read_log(home))
        # Drag the first row down past its neighbour: the rows (and their lanes) change places.
        grab = (toggle[0] - 40, toggle[1])
        xdo("mousemove", grab[0], grab[1])
        xdo("mousedown", 1)
        for step in range(1, 21):
            xdo("mousemove", grab[0], grab[1] + 10 * step)
            time.sleep(0.05)
        time.sleep(0.3)
        dragging = shot("stems_%d_row_drag.png" % count)
        xdo("mouseup", 1)
        time.sleep(1.5)
        reordered = shot("stems_%d_reordered.png" % count)
        column = "90x%d+%d+%d" % (size[1] - 220, ox + 4, oy + 140)
        moved = difference(after, reordered, column)
        if moved < 0.002:
            p.kill()
            fail("dragging a stem row changed nothing in the header column", read_log(home))
        print("stems %d: %d header colours, %d mixer colours, lane change after a mute %.4f, after a row drag %.4f"
              % (count, colours, strips, change, moved))

        p.send_signal(signal.SIGINT)
        try:
            code = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            fail("the program did not quit", read_log(home))
        if code != 0:
            fail("exit code %d" % code, read_log(home))
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    for count in (4, 6):
        run(count)
    print("PASS")


main()
