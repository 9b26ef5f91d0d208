#!/usr/bin/python3
"""Works the notes editor and the chord tidy in the real program. Alt+N shows the notes lane; a
double-click on a note opens its editor, which offers four lines: a note typed over three lines
grows the lane to three lines and is saved as typed. The chord lane holds three chords that start
within half a beat of one another; the chord header's "Tidy up chords to Snap setting" puts them on
the beat and the half beats after it, and the lane stays whole (every chord ends where the next
begins, none shrinks to nothing). Started again without a song, the Metronome menu's "Options..."
is greyed like the items beside it. Screenshots of each step land in the screenshots folder; the
checks read the saved song and compare pictures.

Usage: app_notes_and_chord_tidy_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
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
import gui_support as gui  # noqa: E402

SHOTS = gui.SHOTS
CHORD_TOP, CHORD_H = gui.CHORD_TOP, gui.CHORD_H
LINE_H = 16  # one line of a note at the default scale
# F, G and A start within half a beat of the downbeat at 4 s (beats every 0.5 s).
CHORDS = [(0, 4.1, "C:maj"), (4.1, 4.2, "F:maj"), (4.2, 4.3, "G:maj"), (4.3, 30, "A:min")]
NOTES = [(2, "Verse 1", "ff2d6cdf"), (20, "Solo 2", "ff40a060")]


def crop(src, name, geometry):
    out = os.path.join(SHOTS, name)
    subprocess.run(["convert", src, "-crop", geometry, "+repage", out], check=True)
    return out


def saved_lists(path):
    root = ET.parse(path).getroot()
    chords = [(float(m.get("startTime")), float(m.get("endTime")), m.get("markerText"))
              for m in root.find("Tonal").find("Chords").findall("Marker")]
    notes = [(float(m.get("startTime")), m.get("markerText")) for m in root.find("Markers").findall("Marker")]
    return chords, notes


def metronome_menu(home, p, name):
    """Opens the Metronome menu of the running program and returns a screenshot of it (Escape
    closes it again)."""
    window, (ox, oy) = gui.window_origin()
    gui.xdo("windowfocus", "--sync", window)
    gui.xdo("mousemove", ox + 201, oy + 11)
    gui.xdo("click", "1")
    time.sleep(0.8)
    path = gui.shot(name)
    gui.xdo("key", "Escape")
    time.sleep(0.4)
    return path, ox, oy


def check_metronome_options_wait_for_a_song(home):
    """Started without a song, the Metronome menu's "Options..." is greyed like "Play Metronome"
    above it."""
    gui.clear_recent_files(home)
    logs = lambda: sorted(glob.glob(os.path.join(home, ".config/Orvanix/Lyrovant/logs/*.txt")))  # noqa: E731
    logs_before, started = len(logs()), gui.read_log(home).count("Startup completed.")
    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_CACHE_HOME", None)
    p = gui.start_program([gui.PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The run logs into a file of its own, or on into the day's file.
    deadline = time.time() + 60
    while time.time() < deadline and p.poll() is None:
        count = gui.read_log(home).count("Startup completed.")
        if count > (0 if len(logs()) > logs_before else started):
            break
        time.sleep(0.1)
    else:
        gui.fail("the program started without a song did not complete its start", gui.read_log(home))
    time.sleep(1.0)
    gui.close_start_up_tip(home)
    menu, ox, oy = metronome_menu(home, p, "metronome_menu_without_song.png")
    crop(menu, "metronome_menu_without_song_crop.png", "260x130+%d+%d" % (ox + 190, oy + 20))
    # The items' rows under the menu bar: "Play Metronome", then "Options...".
    play_row = "150x14+%d+%d" % (ox + 215, oy + 30)
    options_row = "150x14+%d+%d" % (ox + 215, oy + 52)
    play, options = gui.crop_stat(menu, play_row, "maxima"), gui.crop_stat(menu, options_row, "maxima")
    gui.quit_program(home, p)
    if abs(options - play) > 0.08:
        gui.fail("without a song \"Options...\" is not greyed like \"Play Metronome\" (%.3f against %.3f)"
                 % (options, play), gui.read_log(home))


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-notes-")
    try:
        saved = gui.analysed_song_document(home)
        gui.write_song_document(saved, CHORDS, gui.SECTIONS, notes=NOTES)

        s = gui.open_song(home, saved)
        ox, oy = s.origin
        top, lane_left, lane_width = s.top, s.lane_left, s.lane_width
        log = lambda: gui.read_log(home)  # noqa: E731

        def key(k):
            gui.xdo("windowfocus", "--sync", s.window)
            gui.xdo("key", k)

        def x_of(t):
            return int(lane_left + t * lane_width / 30.0)

        # Alt+N shows the notes lane under the chords, one line high for one-line notes.
        notes_top = top + CHORD_TOP + CHORD_H
        before = gui.shot("notes_before.png")
        key("alt+n")
        shown, change = gui.shot_when_changed(before, "notes_lane_shown_full.png",
                                              "1000x%d+%d+%d" % (LINE_H + 4, lane_left + 2, notes_top + 2), 0.002)
        if change < 0.002:
            gui.fail("Alt+N did not show the notes lane (%.4f)" % change, log())
        crop(shown, "notes_lane_shown.png", "1200x%d+%d+%d" % (CHORD_TOP + CHORD_H + 4 * LINE_H + 20, ox, top))

        # A double-click on "Verse 1" opens the note editor.
        gui.xdo("mousemove", x_of(2.0) + 12, notes_top + 8)
        time.sleep(0.2)
        gui.double_click()
        editor = gui.find_window("Note", timeout=10)
        if editor is None:
            gui.fail("a double-click on a note opened no note editor", log())
        time.sleep(0.6)
        opened, _ = gui.window_shot(editor, "notes_editor_opened.png")

        # Three lines typed over the old text: Return starts a new line in the note. Keys reach a
        # tool window that has the X focus: a click into the text field gives it (the title bar is
        # 26 px, the text box 10 px below it).
        _, ex, ey, ew, eh = editor
        gui.xdo("mousemove", ex + 150, ey + 26 + 10 + 13)
        gui.xdo("click", "1")
        time.sleep(0.3)
        gui.key_to(editor, "ctrl+a")
        for i, word in enumerate(("first", "second", "third")):
            if i > 0:
                gui.key_to(editor, "Return")
            gui.xdo("type", "--delay", "40", word)
        time.sleep(0.8)
        editor = gui.find_window("Note", timeout=5) or editor
        typed, _ = gui.window_shot(editor, "notes_editor_three_lines.png")
        # The editor's text box shows the three lines: the picture changed below its first line.
        text_area = "%dx%d+%d+%d" % (ew - 40, 3 * 20, ex + 20, ey + 30)
        if gui.difference(opened, typed, text_area) < 0.002:
            gui.fail("the typed lines do not show in the note editor", log())
        gui.key_to(editor, "Escape")
        if not gui.wait_gone("Note"):
            gui.fail("Escape left the note editor open", log())
        time.sleep(0.8)
        grown = gui.shot("notes_lane_three_lines_full.png")
        crop(grown, "notes_lane_three_lines.png", "1200x%d+%d+%d" % (CHORD_TOP + CHORD_H + 3 * LINE_H + 12, ox, top))
        # The lane is three lines high now: its third line's band shows the note's text.
        third_line = "%dx%d+%d+%d" % (200, LINE_H - 4, x_of(2.0), notes_top + 2 * LINE_H + 4)
        if gui.crop_stat(grown, third_line, "standard_deviation") < 0.03:
            gui.fail("the notes lane did not grow to three lines", log())

        # The chord header's menu: Normal, Roman, Nashville, then "Tidy up chords to Snap setting".
        chord_lane = "%dx%d+%d+%d" % (x_of(8.0) - lane_left, CHORD_H - 4, lane_left + 2, top + CHORD_TOP + 2)
        untidy = gui.shot("tidy_before_full.png")
        crop(untidy, "tidy_before.png", "%dx%d+%d+%d" % (x_of(8.0) - ox, CHORD_H + 4, ox, top + CHORD_TOP - 2))
        gui.xdo("mousemove", ox + 40, top + CHORD_TOP + 20)
        time.sleep(0.2)
        gui.xdo("click", "3")
        time.sleep(0.8)
        gui.shot("tidy_header_menu.png")
        for _ in range(3):
            key("Down")
            time.sleep(0.1)
        key("Return")
        tidied, tidy_change = gui.shot_when_changed(untidy, "tidy_after_full.png", chord_lane, 0.001)
        crop(tidied, "tidy_after.png", "%dx%d+%d+%d" % (x_of(8.0) - ox, CHORD_H + 4, ox, top + CHORD_TOP - 2))
        if tidy_change < 0.001:
            gui.fail("the chord tidy changed nothing on screen (%.4f)" % tidy_change, log())

        # The song document exists from the first run: wait for Ctrl+S to write it anew.
        written_before = os.stat(saved).st_mtime_ns
        key("ctrl+s")
        deadline = time.time() + 15
        while time.time() < deadline and os.stat(saved).st_mtime_ns == written_before:
            time.sleep(0.1)
        if os.stat(saved).st_mtime_ns == written_before:
            gui.fail("Ctrl+S did not write the song document", log())
        chords, notes = saved_lists(saved)
        s.quit()

        if [n for n in notes if n[1] == "first\nsecond\nthird"] == []:
            gui.fail("the saved notes lack the three-line note: %r" % notes, log())
        if len(chords) != 4:
            gui.fail("the tidy changed the number of chords: %r" % chords, log())
        for i, (start, end, label) in enumerate(chords):
            if end - start < 0.1:
                gui.fail("chord %d (%s) shrank to %.3f s: %r" % (i, label, end - start, chords), log())
            if i + 1 < len(chords) and abs(end - chords[i + 1][0]) > 1e-4:
                gui.fail("the chord lane has a gap or an overlap after chord %d: %r" % (i, chords), log())
        starts = [c[0] for c in chords[1:]]
        for got, wanted in zip(starts, (4.0, 4.25, 4.5)):
            if abs(got - wanted) > 0.06:
                gui.fail("the tidied chords start at %r, not near 4, 4.25 and 4.5" % starts, log())
        check_metronome_options_wait_for_a_song(home)
        print("note editor and chord tidy: chords %r" % chords)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
