#!/usr/bin/python3
"""Opens a song with chords and sections in the real program and works its marker lanes: the
section lane with bar counts and the chord lane under the waveform, each with its header; the
chord lane in its three notations (switched from the chord header's menu) with stacked symbols
and N.C.; a chord dragged and the drag undone with Ctrl+Z; the time-signature lane with a 3/4
change, shown by its command; the lyric lane (shown because the song has lyrics) and the notes
lane (shown by its command) with a two-line note; a bar line dragged in "Edit bar times" mode (switched on from the
bar header's menu) and undone; the overview strip before and after its lens is dragged. Every step
leaves a screenshot in the screenshots folder; the checks compare the pictures.

The song is made in two runs: the first opens generated audio, lets the analysis place the bars
and saves the song; the test then writes its own chords and sections into the saved song
document, and the second run opens that document.

Usage: app_lanes_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

SHOTS = gui.SHOTS
SCREENSHOT = os.path.join(SHOTS, "lanes_window.png")
# Work area rows below the overview strip: bar lane 35, sections 30, chords 40.
BAR_H = 35
SECTION_TOP, SECTION_H = gui.SECTION_TOP, gui.SECTION_H
CHORD_TOP, CHORD_H = gui.CHORD_TOP, gui.CHORD_H
TS_H = 25               # the time-signature lane, once shown, pushes the rows below it down
NOTES_H = 2 * 16 + 8    # two lines of notes
LYRIC_H = 40

# (start, end, label): one-second chords stack, N stands for no chord, % repeats.
CHORDS = [(0, 4, "A:maj7"), (4, 6, "D:min7"), (6, 8, "G:7/3"), (8, 10, "C:maj7(9,11)"), (10, 11, "N"),
          (11, 12, "E:sus47"), (12, 14, "F#:min"), (14, 16, "%"), (16, 17, "Bb:7(b9)"), (17, 18, "E:min/b3"),
          (18, 22, "G:maj"), (22, 26, "D:7"), (26, 30, "C:maj")]
# The shared lane song's sections, lyrics, notes and time signatures (a change to 3/4 at 16 s).
SECTIONS, LYRICS, NOTES, TIME_SIGNATURES = gui.SECTIONS, gui.LYRICS, gui.NOTES, gui.TIME_SIGNATURES


def write_song(path):
    gui.write_song_document(path, CHORDS, SECTIONS, key="G", lyrics=LYRICS, notes=NOTES,
                            time_signatures=TIME_SIGNATURES)


def crop(src, name, geometry):
    out = os.path.join(SHOTS, name)
    subprocess.run(["convert", src, "-crop", geometry, "+repage", out], check=True)
    return out


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-lanes-")
    try:
        # First run: the analysis places the bars; Ctrl+S writes the song document.
        saved = gui.analysed_song_document(home)
        write_song(saved)

        # Second run: the song document with our chords and sections.
        s = gui.Session(home, saved)
        s.wait_loaded()
        ox, oy = s.origin
        top = oy + gui.WORK_AREA_TOP

        def key(k):
            # Keys go to the window holding the X focus; without a window manager give it first.
            if s.window:
                gui.xdo("windowfocus", "--sync", s.window)
            gui.xdo("key", k)

        lanes_geometry = "1200x%d+%d+%d" % (CHORD_TOP + CHORD_H + 2, ox, top)
        # Right of where the header menu opens, so that an open menu does not count as a change.
        chord_lane = "800x%d+%d+%d" % (CHORD_H - 4, ox + gui.HEADER_COLUMN + 250, top + CHORD_TOP + 2)
        window = gui.shot(os.path.basename(SCREENSHOT))
        letters = crop(window, "lanes_letters.png", lanes_geometry)

        def notation(downs, name, before):
            # Right press on the chord header opens its menu under the pointer, its first item
            # (Normal) highlighted; Roman and Nashville follow.
            gui.xdo("mousemove", ox + 40, top + CHORD_TOP + 20)
            time.sleep(0.2)
            gui.xdo("click", "3")
            time.sleep(0.8)
            menu = gui.shot("lanes_header_menu_%s.png" % name)
            for _ in range(downs):
                key("Down")
                time.sleep(0.1)
            key("Return")
            time.sleep(0.5)
            after, change = gui.shot_when_changed(before, "lanes_%s_full.png" % name, chord_lane, 0.002)
            return menu, crop(after, "lanes_%s.png" % name, lanes_geometry), change, after

        menu_shot, roman, roman_change, roman_full = notation(1, "roman", window)
        _, nashville, nashville_change, nashville_full = notation(2, "nashville", roman_full)
        _, back, back_change, back_full = notation(0, "letters_again", nashville_full)

        # The boundary between G and D7 (22 s) dragged right, then Ctrl+Z; Escape clears the
        # selection the press made, and the lane looks as before.
        lane_left, lane_width = ox + gui.HEADER_COLUMN, 1200 - gui.HEADER_COLUMN - 1
        x0 = int(lane_left + 22.0 * lane_width / 30.0)
        y = top + CHORD_TOP + CHORD_H // 2
        gui.xdo("mousemove", x0 + 1, y)
        time.sleep(0.2)
        gui.xdo("mousedown", "1")
        for dx in range(10, 91, 10):
            gui.xdo("mousemove", x0 + 1 + dx, y)
            time.sleep(0.05)
        gui.xdo("mouseup", "1")
        dragged, drag_change = gui.shot_when_changed(back_full, "lanes_chord_dragged_full.png", chord_lane, 0.002)
        crop(dragged, "lanes_chord_dragged.png", lanes_geometry)
        key("ctrl+z")
        time.sleep(0.6)
        key("Escape")
        # The lane may repaint in more than one step on a busy machine: wait until it is back.
        undone, _ = gui.shot_until("lanes_chord_undone_full.png",
                                   lambda path: gui.difference(back_full, path, chord_lane) <= 0.001)
        crop(undone, "lanes_chord_undone.png", lanes_geometry)
        undo_left = gui.difference(back_full, undone, chord_lane)

        # Alt+T shows the time-signature lane under the bar lane.
        before_ts = gui.shot("lanes_before_time_signatures.png")
        key("alt+t")
        ts_full, ts_change = gui.shot_when_changed(before_ts, "lanes_time_signatures_full.png",
                                                   "1000x20+%d+%d" % (ox + gui.HEADER_COLUMN + 2, top + 38), 0.002)
        crop(ts_full, "lanes_time_signatures.png", "1200x%d+%d+%d" % (CHORD_TOP + CHORD_H + 27, ox, top))

        # The lyric lane shows under the chords (the song has lyrics); Alt+N puts the notes lane,
        # two lines high, between them.
        rows_end = CHORD_TOP + CHORD_H + TS_H
        lyric_before = "1000x%d+%d+%d" % (LYRIC_H - 4, ox + gui.HEADER_COLUMN + 2, top + rows_end + 2)
        key("alt+n")
        notes_full, notes_change = gui.shot_when_changed(ts_full, "lanes_notes_lyrics_full.png", lyric_before, 0.002)
        crop(notes_full, "lanes_notes_lyrics.png", "1200x%d+%d+%d" % (rows_end + NOTES_H + LYRIC_H + 4, ox, top))
        notes_lane = "1000x%d+%d+%d" % (NOTES_H - 4, ox + gui.HEADER_COLUMN + 2, top + rows_end + 2)
        lyric_lane = "1000x%d+%d+%d" % (LYRIC_H - 4, ox + gui.HEADER_COLUMN + 2, top + rows_end + NOTES_H + 2)

        # "Edit bar times" from the bar header's menu (the bar lane made the active lane by a click;
        # "Edit as fixed bpm", the last item, stays greyed with two time signatures, so Up selects
        # the mode), then the bar line at 12 s dragged alone (Shift) 40 px right and undone.
        bar_y = top + BAR_H - 10
        gui.xdo("mousemove", int(lane_left + 5.0 * lane_width / 30.0), bar_y)
        gui.xdo("click", "1")
        time.sleep(0.3)
        gui.xdo("mousemove", ox + 40, top + BAR_H // 2)
        time.sleep(0.2)
        gui.xdo("click", "3")
        time.sleep(0.8)
        gui.shot("lanes_bar_header_menu.png")
        key("Up")
        time.sleep(0.1)
        key("Return")
        bar_lane = "1000x%d+%d+%d" % (BAR_H - 4, ox + gui.HEADER_COLUMN + 2, top + 2)
        # The edit mode recolours the whole grid; watch it right of the header menu, whose own
        # picture would otherwise count as the change while the menu is still closing.
        grid_right_of_menu = "700x%d+%d+%d" % (BAR_H - 4, ox + gui.HEADER_COLUMN + 300, top + 2)
        edit_full, edit_change = gui.shot_when_changed(ts_full, "lanes_bar_edit_mode_full.png", grid_right_of_menu,
                                                       0.002)
        x12 = int(lane_left + 12.0 * lane_width / 30.0)
        near_bar = "140x%d+%d+%d" % (BAR_H - 4, x12 - 30, top + 2)
        gui.xdo("mousemove", x12, bar_y)
        time.sleep(0.3)
        gui.xdo("keydown", "shift")
        gui.xdo("mousedown", "1")
        for dx in range(5, 41, 5):
            gui.xdo("mousemove", x12 + dx, bar_y)
            time.sleep(0.05)
        gui.xdo("mouseup", "1")
        gui.xdo("keyup", "shift")
        bar_full, bar_change = gui.shot_when_changed(edit_full, "lanes_bar_dragged_full.png", near_bar, 0.01)
        crop(bar_full, "lanes_bar_dragged.png", "1200x%d+%d+%d" % (BAR_H + 2, ox, top))
        key("ctrl+z")
        bar_undone, _ = gui.shot_until("lanes_bar_undone_full.png",
                                       lambda path: gui.difference(edit_full, path, near_bar) <= 0.001)
        crop(bar_undone, "lanes_bar_undone.png", "1200x%d+%d+%d" % (BAR_H + 2, ox, top))
        bar_undo_left = gui.difference(edit_full, bar_undone, near_bar)

        # The lens's left edge dragged from the song start 400 px right: the work area zooms in.
        overview_top = oy + gui.MENU_AND_CONTROL_BAR
        overview = "1200x%d+%d+%d" % (gui.OVERVIEW, ox, overview_top)
        crop(bar_undone, "lanes_overview_before.png", "1200x%d+%d+%d" % (gui.OVERVIEW + BAR_H, ox, overview_top))
        gui.xdo("mousemove", ox + 7, overview_top + gui.OVERVIEW // 2)
        time.sleep(0.2)
        gui.xdo("mousedown", "1")
        for dx in range(20, 401, 20):
            gui.xdo("mousemove", ox + 7 + dx, overview_top + gui.OVERVIEW // 2)
            time.sleep(0.03)
        gui.xdo("mouseup", "1")
        lens_full, lens_change = gui.shot_when_changed(bar_undone, "lanes_overview_after_full.png", overview, 0.01)
        crop(lens_full, "lanes_overview_after.png", "1200x%d+%d+%d" % (gui.OVERVIEW + BAR_H, ox, overview_top))
        zoom_change = gui.difference(bar_undone, lens_full, bar_lane)

        key("ctrl+s")
        time.sleep(1.0)
        s.quit()
        log = gui.read_log(home)

        if gui.crop_stat(letters, "1000x%d+%d+%d" % (SECTION_H - 4, gui.HEADER_COLUMN + 2, SECTION_TOP + 2),
                         "standard_deviation") < 0.05:
            gui.fail("the section lane shows no sections", log)
        if gui.crop_stat(letters, "1000x%d+%d+%d" % (CHORD_H - 4, gui.HEADER_COLUMN + 2, CHORD_TOP + 2),
                         "standard_deviation") < 0.05:
            gui.fail("the chord lane shows no chords", log)
        if gui.crop_stat(letters, "90x100+5+%d" % SECTION_TOP, "standard_deviation") < 0.02:
            gui.fail("the lane headers show no names", log)
        if roman_change < 0.002 or nashville_change < 0.002 or back_change < 0.002:
            gui.fail("switching notations did not redraw the chords (%.4f %.4f %.4f)"
                     % (roman_change, nashville_change, back_change), log)
        if gui.difference(window, back_full, chord_lane) > 0.001:
            gui.fail("letter names look different after a round of notations", log)
        if drag_change < 0.002:
            gui.fail("dragging a chord boundary changed nothing (%.4f)" % drag_change, log)
        if undo_left > 0.001:
            gui.fail("Ctrl+Z did not put the dragged chord back (%.4f)" % undo_left, log)
        if ts_change < 0.002:
            gui.fail("Alt+T did not show the time-signature lane (%.4f)" % ts_change, log)
        if gui.crop_stat(ts_full, lyric_before, "standard_deviation") < 0.05:
            gui.fail("the lyric lane shows no lyrics", log)
        if notes_change < 0.002:
            gui.fail("Alt+N did not show the notes lane (%.4f)" % notes_change, log)
        if gui.crop_stat(notes_full, notes_lane, "standard_deviation") < 0.05:
            gui.fail("the notes lane shows no notes", log)
        if gui.crop_stat(notes_full, lyric_lane, "standard_deviation") < 0.05:
            gui.fail("the lyric lane shows no lyrics below the notes", log)
        if edit_change < 0.002:
            gui.fail("the bar header's menu did not switch on Edit bar times (%.4f)" % edit_change, log)
        if bar_change < 0.01:
            gui.fail("dragging a bar line changed nothing (%.4f)" % bar_change, log)
        if bar_undo_left > 0.001:
            gui.fail("Ctrl+Z did not put the dragged bar line back (%.4f)" % bar_undo_left, log)
        if lens_change < 0.01:
            gui.fail("dragging the lens did not change the overview (%.4f)" % lens_change, log)
        if zoom_change < 0.01:
            gui.fail("dragging the lens did not zoom the work area (%.4f)" % zoom_change, log)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
