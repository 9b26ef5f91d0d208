#!/usr/bin/python3
"""Edits markers in the real program through their editor windows: a double-click on a section
opens the property editor, typed text and Return rename the section (a click into its text field
gives it the keys though the main window held the focus), Ctrl+Z takes it back; the
colour chip opens its palette call-out and "Custom Color..." grows it to the full picker; the editor opens again where it was, Ctrl+Tab moves it to
the next section, Escape closes it; a double-click on a chord in a flat key opens the chord editor. Screenshots of each step land in the screenshots
folder; the checks read the saved song and compare pictures.

Usage: app_marker_editor_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

find_window, wait_gone, key_to, window_shot = gui.find_window, gui.wait_gone, gui.key_to, gui.window_shot

SHOTS = gui.SHOTS
# Work area rows below the menu and control bar: bar lane 35, sections 30, chords 40.
SECTION_TOP, SECTION_H = gui.SECTION_TOP, gui.SECTION_H
CHORD_TOP, CHORD_H = gui.CHORD_TOP, gui.CHORD_H
CHORDS = [(0, 4, "A:maj7"), (4, 8, "D:min7"), (8, 12, "G:7/3"), (12, 14, "F#:min"), (14, 20, "Eb:maj7"),
          (20, 30, "C:7sus4")]
SECTIONS = gui.SECTIONS


def write_song(path):
    gui.write_song_document(path, CHORDS, SECTIONS, key="Bb")  # a flat key for the chord editor's note names


def last_swatch_row(image, x, y0, height):
    """The last y of the last run of at least 10 bright pixels (a swatch is 18 px high) in a pixel
    column from y0, or None: the button text's thin bright strokes do not count."""
    out = subprocess.run(["convert", image, "-crop", "1x%d+%d+%d" % (height, x, y0), "+repage",
                              "-colorspace", "Gray", "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
    last, run = None, 0
    for line in out.splitlines()[1:]:
        m = re.match(r"0,(\d+): \((\d+)", line)
        if not m:
            continue
        run = run + 1 if int(m.group(2)) > 100 else 0
        if run >= 10:
            last = y0 + int(m.group(1))
    return last


def program_window(wanted):
    """(x, y, w, h) of a viewable top-level window whose size satisfies wanted(w, h), or None. A
    call-out has no title to search by, so every child of the root window is looked at."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    for m in re.finditer(r"^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s", out, re.M):
        wid, w, h, x, y = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5))
        if not wanted(w, h):
            continue
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        if "IsViewable" in info:
            return (x, y, w, h)
    return None


def section_texts(path):
    root = ET.parse(path).getroot()
    timings = root.find("Sections/SectionTimings")
    return [m.get("markerText") for m in timings.findall("Marker")] if timings is not None else []


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-editors-")
    try:
        # First run: the analysis places the bars; Ctrl+S writes the song document.
        saved = gui.analysed_song_document(home)
        write_song(saved)

        s = gui.open_song(home, saved)
        ox, oy = s.origin
        top, lane_left, lane_width = s.top, s.lane_left, s.lane_width
        section_y = top + SECTION_TOP + SECTION_H // 2
        chord_y = top + CHORD_TOP + CHORD_H // 2
        gui.shot("marker_editor_before.png")

        # Double-click "Verse" (8..16 s).
        verse_x = int(lane_left + 12.0 * lane_width / 30.0)
        gui.xdo("mousemove", verse_x, section_y)
        time.sleep(0.2)
        gui.double_click()
        editor = find_window("Section")
        if editor is None:
            gui.fail("a double-click on a section opened no editor", gui.read_log(home))
        time.sleep(0.5)
        _, opened = window_shot(editor, "marker_editor_opened.png")

        # Keys reach a tool window that has the X focus: a click into the text field gives it
        # (the window's title bar is 26 px, the text row is 10 px below it). The main window
        # holds the focus first, as after a click there (or when the editor's own request for it
        # came late): the click must still give the field the keys.
        gui.xdo("windowfocus", "--sync", s.window)
        time.sleep(0.3)
        wid, ex, ey, ew, eh = editor
        text_x, text_y = ex + 150, ey + 26 + 10 + 13
        chip_x, chip_y = ex + 150, ey + 26 + 10 + 26 + 10 + 12
        gui.xdo("mousemove", text_x, text_y)
        gui.xdo("click", "1")
        time.sleep(0.3)
        key_to(editor, "ctrl+a")
        gui.xdo("type", "--delay", "60", "Bridge")
        time.sleep(0.3)
        window_shot(editor, "marker_editor_typed.png")
        key_to(editor, "Return")
        closed_by_return = wait_gone("Section")
        time.sleep(0.3)
        gui.xdo("key", "ctrl+s")
        time.sleep(1.0)
        after_typing = section_texts(saved)

        # Ctrl+Z in the main window takes the text back in one step.
        gui.xdo("mousemove", ox + 600, top + 300)
        gui.xdo("click", "1")
        time.sleep(0.2)
        gui.xdo("key", "ctrl+z")
        time.sleep(0.5)
        gui.xdo("key", "ctrl+s")
        time.sleep(1.0)
        after_undo = section_texts(saved)

        # Opened again, the window comes back where it was; Ctrl+Tab moves on to "Chorus".
        gui.xdo("mousemove", verse_x, section_y)
        time.sleep(0.2)
        gui.double_click()
        editor2 = find_window("Section", timeout=5)
        if editor2 is None:
            gui.fail("a second double-click opened no editor", gui.read_log(home))
        time.sleep(0.5)
        same_place = editor2[1:3] == editor[1:3]
        gui.xdo("mousemove", text_x, text_y)
        gui.xdo("click", "1")
        time.sleep(0.3)
        key_to(editor2, "ctrl+Tab")
        time.sleep(0.5)
        window_shot(editor2, "marker_editor_next.png")
        gui.xdo("mousemove", text_x, text_y)
        gui.xdo("click", "1")
        key_to(editor2, "ctrl+a")
        gui.xdo("type", "--delay", "60", "Hook")
        time.sleep(0.3)

        # The colour chip opens the palette call-out below it; "Custom Color..." grows it.
        gui.xdo("mousemove", chip_x, chip_y)
        time.sleep(0.2)
        gui.xdo("click", "1")
        time.sleep(1.0)
        callout_full, _ = window_shot((wid, ex, ey, 400, 560), "marker_editor_colour_callout.png")
        # "Custom Color..." sits 6 px below the last row of swatches (which are light here). The
        # scan stays inside the call-out (its palette is 106 px high): below it the waveform's
        # bright spikes look like swatches, and a click there lands on the waveform.
        last_swatch = last_swatch_row(callout_full, chip_x, chip_y + 20, 140)
        if last_swatch is None:
            gui.fail("the colour chip opened no palette", gui.read_log(home))
        def full_picker(w, h):
            return w >= 300 and h >= 400 and (w, h) != (ew, eh) and w < 1000

        palette_box = program_window(full_picker)
        gui.xdo("mousemove", chip_x, last_swatch + 18)
        time.sleep(0.2)
        gui.xdo("click", "1")
        time.sleep(1.0)
        custom_full, _ = window_shot((wid, ex, ey, 400, 560), "marker_editor_colour_custom.png")
        custom_box = program_window(full_picker)
        gui.xdo("key", "Escape")
        time.sleep(0.5)
        gui.xdo("mousemove", text_x, text_y)
        gui.xdo("click", "1")
        key_to(editor2, "Escape")
        escaped = wait_gone("Section")
        gui.xdo("key", "ctrl+s")
        time.sleep(1.0)
        after_next = section_texts(saved)

        # The chord editor on "F#:min" (12..14 s), spelled for B flat major.
        gui.xdo("mousemove", int(lane_left + 13.0 * lane_width / 30.0), chord_y)
        time.sleep(0.2)
        gui.double_click()
        chord_editor = find_window("Chord")
        if chord_editor is None:
            gui.fail("a double-click on a chord opened no editor", gui.read_log(home))
        time.sleep(0.5)
        _, chord_shot = window_shot(chord_editor, "marker_editor_chord.png")
        chord_size = chord_editor[3:5]
        key_to(chord_editor, "Escape")
        wait_gone("Chord")

        s.quit()
        log = gui.read_log(home)
        if not closed_by_return:
            gui.fail("Return did not close the editor", log)
        if "Bridge" not in after_typing:
            gui.fail("the typed text did not reach the song: %s" % after_typing, log)
        if "Verse" not in after_undo or "Bridge" in after_undo:
            gui.fail("Ctrl+Z did not take the text back: %s" % after_undo, log)
        if not same_place:
            gui.fail("the reopened editor is not where it was (%s, %s)" % (editor[1:3], editor2[1:3]), log)
        if after_next[2:3] != ["Hook"]:
            gui.fail("Ctrl+Tab did not move the editor to the next section: %s" % after_next, log)
        if not escaped:
            gui.fail("Escape did not close the editor", log)
        if palette_box is not None or custom_box is None:
            gui.fail("\"Custom Color...\" did not grow the call-out to the full picker", log)
        if chord_size[0] < 495 or chord_size[1] < 319:
            gui.fail("the chord editor is too small: %s" % (chord_size,), log)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
