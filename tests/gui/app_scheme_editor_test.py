#!/usr/bin/python3
"""Opens the section lane's label-colour scheme editor in the real program from the lane header's
menu, darkens the scheme from the editor's options menu and closes it with Return ("Ok", the
"Refresh track colors" toggle on): the sections take the scheme's colours, and one Ctrl+Z in the
main window takes them back. Opened again, the editor comes back where it was moved to; Escape
cancels it. Screenshots of each step land in the screenshots folder; the checks read the saved song.

Usage: app_scheme_editor_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

find_window, wait_gone, key_to = gui.find_window, gui.wait_gone, gui.key_to
window_shot = gui.window_shot

SHOTS = gui.SHOTS
TITLE = "Section Label-Color Scheme Editor"
# Work area rows below the menu and control bar: bar lane 35, sections 30.
SECTION_TOP, SECTION_H = 35, 30
MOVED_TO = (300, 180)


def section_colours(path):
    timings = ET.parse(path).getroot().find("Sections/SectionTimings")
    return [m.get("markerColor", "").lower() for m in timings.findall("Marker")] if timings is not None else []


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-scheme-")
    try:
        # The analysis of the first run gives the song its sections.
        saved = gui.analysed_song_document(home)

        s = gui.open_song(home, saved)
        ox, oy = s.origin
        top = s.top
        lanes = "1100x%d+%d+%d" % (SECTION_H - 4, ox + gui.HEADER_COLUMN + 2, top + SECTION_TOP + 2)

        def open_from_header(shot_name):
            # A right press on the section header opens its menu with the first item ("Tidy up
            # Sections to bars") highlighted; the scheme editor's entry follows the separator.
            gui.xdo("mousemove", ox + 40, top + SECTION_TOP + SECTION_H // 2)
            time.sleep(0.2)
            gui.xdo("click", "3")
            time.sleep(0.8)
            gui.shot(shot_name)
            key_to(s.window, "Down")
            time.sleep(0.1)
            key_to(s.window, "Return")
            return find_window(TITLE, timeout=10)

        key_to(s.window, "ctrl+s")
        time.sleep(1.0)
        original = section_colours(saved)
        if not original:
            gui.fail("the analysed song has no sections", gui.read_log(home))
        before = gui.shot("scheme_editor_before.png")
        editor = open_from_header("scheme_editor_header_menu.png")
        if editor is None:
            gui.fail("the header menu opened no scheme editor", gui.read_log(home))
        time.sleep(0.5)
        window_shot(editor, "scheme_editor_opened.png")

        # Moved, the editor is opened there next time.
        gui.xdo("windowmove", "--sync", editor[0], MOVED_TO[0], MOVED_TO[1])
        time.sleep(0.5)
        editor = find_window(TITLE, timeout=5)

        # The options button sits at the right of the header band (its centre 10 + w' - 6 px
        # from the editor's left, w' = the editor's width - 16); the title bar is 26 px.
        wid, ex, ey, ew, eh = editor
        editor_w = ew - 20
        gui.xdo("mousemove", ex + 10 + (editor_w - 16) - 6, ey + 26 + 10 + 21)
        time.sleep(0.2)
        gui.xdo("click", "1")
        time.sleep(0.8)
        window_shot((wid, ex, ey, ew + 260, eh + 120), "scheme_editor_options_menu.png")
        # From the bottom: "Darken" is the last item.
        gui.xdo("key", "Up")
        time.sleep(0.1)
        gui.xdo("key", "Return")
        time.sleep(0.5)
        _, darkened = window_shot(editor, "scheme_editor_darkened.png")

        key_to(wid, "Return")
        closed_by_ok = wait_gone(TITLE)
        time.sleep(0.5)
        after_ok = gui.shot("scheme_editor_after_ok.png")
        ok_change = gui.difference(before, after_ok, lanes)
        gui.xdo("key", "ctrl+s")
        time.sleep(1.0)
        colours_after_ok = section_colours(saved)

        gui.xdo("mousemove", ox + 600, top + 300)
        gui.xdo("click", "1")
        time.sleep(0.2)
        key_to(s.window, "ctrl+z")
        time.sleep(0.5)
        gui.xdo("key", "ctrl+s")
        time.sleep(1.0)
        colours_after_undo = section_colours(saved)
        gui.shot("scheme_editor_after_undo.png")

        editor2 = open_from_header("scheme_editor_header_menu2.png")
        if editor2 is None:
            gui.fail("the header menu did not open the scheme editor a second time", gui.read_log(home))
        time.sleep(0.5)
        window_shot(editor2, "scheme_editor_reopened.png")
        same_place = tuple(editor2[1:3]) == tuple(editor[1:3])
        key_to(editor2[0], "Escape")
        escaped = wait_gone(TITLE)

        s.quit()
        log = gui.read_log(home)
        if not closed_by_ok:
            gui.fail("Return did not close the scheme editor", log)
        if colours_after_ok == original or len(colours_after_ok) != len(original):
            gui.fail("Ok with the toggle on did not recolour the sections: %s" % colours_after_ok, log)
        if ok_change <= 0.0:
            gui.fail("the section lane did not change after Ok", log)
        if colours_after_undo != original:
            gui.fail("one Ctrl+Z did not take the colours back: %s" % colours_after_undo, log)
        if not same_place:
            gui.fail("the reopened editor is not where it was (%s, %s)" % (editor[1:3], editor2[1:3]), log)
        if not escaped:
            gui.fail("Escape did not close the scheme editor", log)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


main()
