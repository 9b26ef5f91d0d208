#!/usr/bin/python3
"""The song's information and lyric dialogs in the real program: Edit > Song Info... opens "Song
Information" with the song's title; a title typed there and taken with Ok is in the song document
that Ctrl+S writes. Lyrics > Import Lyric LRC... opens "Import LRC/Synchronized Lyric"; Escape
closes it and changes nothing. Lyrics > Import Lyric Text... opens "Import TEXT Lyric" with its
placeholder selected: Ok on it untouched imports nothing and says so; lines typed over the
placeholder and taken with Ok become the song's lyrics, saved with it. Screenshots of each dialog
go to the screenshots folder.

Usage: app_song_info_dialogs_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

MENUS = ["File", "Edit", "View", "Metronome", "Bars", "Chords", "Sections", "Stems", "Lyrics"]
LINES = ["Every word a test", "Sung in the dark"]


def menu_item(s, menu, from_bottom):
    """Opens the File menu, moves right to `menu` and picks the item `from_bottom` places above
    its end (1 is the last)."""
    gui.click_at(s.at(16, 12))
    time.sleep(0.8)
    for _ in range(MENUS.index(menu)):
        gui.xdo("key", "Right")
        time.sleep(0.3)
    for _ in range(from_bottom):
        gui.xdo("key", "Up")
        time.sleep(0.1)
    gui.xdo("key", "Return")


def dialog(name, home):
    window = gui.find_window(name, timeout=10)
    if window is None:
        gui.fail("no \"%s\" dialog" % name, gui.read_log(home))
    time.sleep(0.8)
    return window


def ok(window, name, home):
    """Clicks the dialog's Ok button (the panel's button strip: Cancel at the right, Ok before it)."""
    wid, x, y, w, h = window
    gui.click_at((x + w - 155, y + h - 35))
    if not gui.wait_gone(name):
        gui.fail("Ok did not close \"%s\"" % name, gui.read_log(home))


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-song-info-")
    try:
        song = gui.click_song(home)
        s = gui.Session(home, song)
        s.wait_loaded()
        gui.close_start_up_tip(home)

        # Edit > Song Info...: title, album and artist; the title row is the first.
        menu_item(s, "Edit", 3)
        window = dialog("Song Information", home)
        gui.window_shot(window, "song_information_dialog.png")
        gui.type_path(window, (int(window[3] * 0.7), 38), "Edited Title")
        gui.window_shot(window, "song_information_dialog_edited.png")
        ok(window, "Song Information", home)

        # Lyrics > Import Lyric LRC...: Escape leaves the song as it was.
        menu_item(s, "Lyrics", 4)
        window = dialog("Import LRC/Synchronized Lyric", home)
        gui.window_shot(window, "lyric_import_lrc_dialog.png")
        gui.key_to(window, "Escape")
        if not gui.wait_gone("Import LRC/Synchronized Lyric"):
            gui.fail("Escape did not close the LRC import dialog", gui.read_log(home))

        # Ok on the untouched text dialog imports no lyrics: its prompt is no lyric line.
        menu_item(s, "Lyrics", 3)
        ok(dialog("Import TEXT Lyric", home), "Import TEXT Lyric", home)
        alert = dialog("Import Lyrics", home)
        gui.window_shot(alert, "lyric_import_nothing_alert.png")
        gui.key_to(alert, "Return")
        if not gui.wait_gone("Import Lyrics"):
            gui.fail("the alert did not close", gui.read_log(home))

        # Lyrics > Import Lyric Text...: the lines typed over the placeholder (the editor sits some
        # 105 pixels down the window, under the dialog's own title bar, inside the panel's margin).
        menu_item(s, "Lyrics", 3)
        window = dialog("Import TEXT Lyric", home)
        gui.window_shot(window, "lyric_import_text_dialog.png")
        gui.type_path(window, (60, 140), LINES[0])
        gui.xdo("key", "Return")
        gui.xdo("type", "--delay", "5", LINES[1])
        time.sleep(0.5)
        gui.window_shot(window, "lyric_import_text_dialog_typed.png")
        ok(window, "Import TEXT Lyric", home)
        time.sleep(1.0)
        gui.shot("lyric_import_text_lane.png")

        saved = gui.save_song(home)
        if not os.path.exists(saved):
            gui.fail("Ctrl+S saved no song document", gui.read_log(home))
        time.sleep(0.5)
        root = ET.parse(saved).getroot()
        if root.get("songName") != "Edited Title":
            gui.fail("the saved song's name is %r, not the one typed" % root.get("songName"), gui.read_log(home))
        texts = [e.get("markerText") for e in root.iter() if e.get("markerText") in LINES]
        if texts != LINES:
            gui.fail("the saved lyrics are %r, not the lines typed" % texts, gui.read_log(home))
        s.quit()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
