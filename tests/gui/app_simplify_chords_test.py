#!/usr/bin/python3
"""Opens a song with rich chord labels in the real program and works the "Simplify Chords"
dialog, opened from the chord lane header's menu: "major-minor" and Return simplify the chord
lane; opened again, its action button turns to "Re-analyze" when "all" asks for more detail than
the chords now carry and back to "Simplify All" for "major-minor"; "all" and Return ask before a
re-analysis, and declining changes nothing; Ctrl+Z brings the chords back, and the last choice is
kept in the settings. Every step leaves a screenshot in the screenshots folder; the checks compare the
pictures.

Usage: app_simplify_chords_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

# Dialog frame: 1 px border, a 26 px title bar, then the panel with a 10 px margin around the
# 220 x 171 options and a 50 px button strip below them.
BORDER, TITLE_BAR, MARGIN = 1, 26, 10
CHORDS = [(0, 4, "A:maj7"), (4, 8, "D:min7"), (8, 12, "G:7/3"), (12, 16, "C:maj7(9,11)"), (16, 20, "E:min/b3"),
          (20, 24, "F:maj7"), (24, 30, "G:7")]


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-simplify-")
    try:
        # First run: the analysis places the bars; Ctrl+S writes the song document.
        saved = gui.analysed_song_document(home)
        gui.write_song_document(saved, CHORDS, gui.SECTIONS, lyrics=gui.LYRICS, notes=gui.NOTES,
                                time_signatures=gui.TIME_SIGNATURES)

        s = gui.Session(home, saved)
        s.wait_loaded()
        ox, oy = s.origin
        top = oy + gui.WORK_AREA_TOP
        chord_lane = "900x%d+%d+%d" % (gui.CHORD_H - 4, ox + gui.HEADER_COLUMN + 2, top + gui.CHORD_TOP + 2)
        before = gui.shot("simplify_before.png")

        def open_dialog(name):
            # The chord header's menu: Normal, Roman, Nashville, Tidy, then "Simplify Chords...".
            gui.xdo("windowfocus", "--sync", s.window)
            gui.xdo("mousemove", ox + 40, top + gui.CHORD_TOP + 20)
            time.sleep(0.2)
            gui.xdo("click", "3")
            time.sleep(0.8)
            gui.shot("simplify_header_menu.png")
            for _ in range(4):
                gui.xdo("key", "Down")
                time.sleep(0.1)
            gui.xdo("key", "Return")
            found = gui.find_window("Simplify Chords")
            if found is None:
                gui.fail("the header menu opened no Simplify Chords dialog", gui.read_log(home))
            time.sleep(0.8)
            return found, gui.shot("simplify_dialog_%s.png" % name)

        def choose(found, level, name):
            _, dx, dy, _, _ = found
            content_x, content_y = dx + BORDER + MARGIN, dy + BORDER + TITLE_BAR + MARGIN
            gui.xdo("mousemove", content_x + 35, content_y + 33 + 25 * level + 12)
            gui.xdo("click", "1")
            time.sleep(0.6)
            return gui.shot("simplify_dialog_%s.png" % name)

        def areas(found):
            _, dx, dy, dw, dh = found
            content_x, content_y = dx + BORDER + MARGIN, dy + BORDER + TITLE_BAR + MARGIN
            return ("%dx40+%d+%d" % (dw - 2 * BORDER, dx + BORDER, dy + dh - BORDER - 45),
                    "200x120+%d+%d" % (content_x + 10, content_y + 30))

        # First opening: the chords carry every detail ("all"); "major-minor" and Return simplify.
        first_dialog, _ = open_dialog("opened")
        first_major_minor = choose(first_dialog, 0, "first_major_minor")
        gui.key_to(first_dialog, "Return")
        closed = gui.wait_gone("Simplify Chords")
        simplified, change = gui.shot_when_changed(before, "simplify_after.png", chord_lane, 0.002)

        # Second opening: the chords are major-minor now, so "all" asks for a new analysis.
        second_dialog, reopened = open_dialog("reopened")
        buttons, options = areas(second_dialog)
        all_levels = choose(second_dialog, 3, "all")
        major_minor = choose(second_dialog, 0, "major_minor")
        to_reanalyze = gui.difference(reopened, all_levels, buttons)
        # The action button has the focus after a level click: compare with the same state of the
        # first opening, which read "Simplify All".
        back_to_simplify = gui.difference(first_major_minor, major_minor, buttons)
        radio_moved = gui.difference(all_levels, major_minor, options)
        # "all" and Return: more detail needs a new analysis, which would lose chord edits, so the
        # program asks first (a question box of the same title); Escape declines it.
        choose(second_dialog, 3, "all_again")
        gui.key_to(second_dialog, "Return")
        question = None
        deadline = time.time() + 10
        while time.time() < deadline:
            found = gui.find_window("Simplify Chords", timeout=0.5)
            if found is not None and found[3:] != second_dialog[3:]:
                question = found
                break
            time.sleep(0.2)
        if question is not None:
            time.sleep(0.5)
            gui.shot("simplify_question.png")
            gui.key_to(question, "Escape")
        closed_again = gui.wait_gone("Simplify Chords")
        time.sleep(0.5)
        kept = gui.difference(simplified, gui.shot("simplify_closed.png"), chord_lane)

        gui.xdo("windowfocus", "--sync", s.window)
        gui.xdo("key", "ctrl+z")
        undone = None
        deadline = time.time() + 10
        while time.time() < deadline:
            time.sleep(0.3)
            undone = gui.shot("simplify_undone.png")
            if gui.difference(before, undone, chord_lane) < 0.001:
                break
        undo_left = gui.difference(before, undone, chord_lane)
        s.quit()
        log = gui.read_log(home)

        settings = ET.parse(os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")).getroot()
        stored = None
        for value in settings.iter("VALUE"):
            if value.get("name") == "AppSettings":
                for child in value:
                    stored = child.get("SimplifyChords", stored)

        if to_reanalyze < 0.002:
            gui.fail("choosing \"all\" did not rename the action button (%.4f)" % to_reanalyze, log)
        if back_to_simplify > 0.001:
            gui.fail("choosing \"major-minor\" did not give \"Simplify All\" back (%.4f)" % back_to_simplify, log)
        if radio_moved < 0.002:
            gui.fail("the level buttons did not follow the clicks (%.4f)" % radio_moved, log)
        if question is None:
            gui.fail("asking for more detail did not ask before re-analysing", log)
        if not closed or not closed_again:
            gui.fail("Return or Escape did not close the dialog", log)
        if kept > 0.001:
            gui.fail("declining the re-analysis changed the chords (%.4f)" % kept, log)
        if change < 0.002:
            gui.fail("Simplify All did not change the chord lane (%.4f)" % change, log)
        if undo_left > 0.001:
            gui.fail("Ctrl+Z did not bring the chords back (%.4f)" % undo_left, log)
        if stored != "3":
            gui.fail("the chosen level was not stored (SimplifyChords=%s)" % stored, log)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
