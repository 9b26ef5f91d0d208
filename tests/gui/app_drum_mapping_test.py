#!/usr/bin/python3
"""Drum mappings in the running program: Edit > External Connections... opens the editor, whose
"Drum Mapping..." button opens the "Drum Mapping" window on General MIDI. "New" names a custom
copy ("Studio Kit"), which is written to the drum mapping folder and becomes the selection kept in
the settings; a typed kick note shows "was 36" and Save Changes writes it into the same file.
Screenshots of the window before and after.

Usage: app_drum_mapping_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import json
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402
from gui_support import Session, click_song, fail, find_window, read_log, search_windows, xdo  # noqa: E402



def click(x, y, wait=0.6):
    xdo("mousemove", x, y)
    xdo("click", "1")
    time.sleep(wait)


def wait_hidden(name, timeout=10):
    """Waits until no window with this title is mapped (the program keeps some hidden windows)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = search_windows("--onlyvisible", "--name", "^%s$" % re.escape(name))
        if not found:
            return True
        time.sleep(0.2)
    return False


def wait_file(path, check, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            try:
                text = open(path, encoding="utf-8").read()
                if check(json.loads(text)):
                    return True
            except ValueError:
                pass
        time.sleep(0.2)
    return False


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-drums-")
    try:
        song = click_song(home)
        s = Session(home, song)
        s.wait_loaded()
        gui.close_start_up_tip(home)
        editor = gui.open_external_connections(s, home)
        wid, ex, ey, ew, eh = editor
        # "Drum Mapping..." sits at the editor's bottom right.
        gui.window_shot(editor, "drum_mapping_external_connections.png")
        click(ex + ew - 4 - 70, ey + eh - 4 - 16)
        window = find_window("Drum Mapping")
        if window is None:
            fail("the Drum Mapping window did not open", read_log(home))
        _, wx, wy, dw, dh = window
        # The window draws its own title bar (26 px) and a 1-px border around its 440 x 576 content.
        if (dw, dh) != (442, 604):
            fail("the Drum Mapping window is %dx%d, not 442x604" % (dw, dh))
        dx, dy = wx + 1, wy + 27
        time.sleep(0.5)
        gui.window_shot(window, "drum_mapping_window.png")

        # New: a custom copy of General MIDI named "Studio Kit".
        click(dx + 246 + 32, dy + 40 + 16)
        name_window = find_window("New Drum Mapping")
        if name_window is None:
            fail("the New Drum Mapping window did not open", read_log(home))
        gui.window_shot(name_window, "drum_mapping_name_window.png")
        _, nx, ny, nw, nh = name_window
        click(nx + 18 + 197, ny + 40 + 15, wait=0.3)  # the name field
        xdo("type", "Studio Kit")
        time.sleep(0.3)
        xdo("key", "Return")
        folder = os.path.join(home, ".config/Orvanix/DrumMidiMappings")
        preset = os.path.join(folder, "Studio Kit.json")
        if not wait_file(preset, lambda j: j["preset"]["name"] == "Studio Kit"
                         and j["preset"]["sourcePresetId"] == "builtin.general-midi"):
            fail("no preset file 'Studio Kit.json' in %s: %s" % (folder, os.listdir(folder) if os.path.isdir(folder) else "none"),
                 read_log(home))
        if not wait_hidden("New Drum Mapping"):
            fail("the name window stayed open")

        # The kick's note typed in: "was 36", then Save Changes writes it.
        click(dx + 241, dy + 161, wait=0.4)
        xdo("key", "ctrl+a")
        xdo("type", "40")
        xdo("key", "Return")
        time.sleep(0.5)
        gui.window_shot(find_window("Drum Mapping"), "drum_mapping_edited_kick.png")
        click(dx + 276 + 73, dy + 524 + 17)
        if not wait_file(preset, lambda j: j["preset"]["notes"]["kick"] == 40 and j["preset"]["revision"] == 2):
            fail("Save Changes did not write the kick note 40:\n" + open(preset).read(), read_log(home))
        raw = open(preset, "rb").read()
        if b"\r\n" not in raw or raw.startswith(b"\xef\xbb\xbf"):
            fail("the preset file is not UTF-8 text with CR LF line ends")

        # Close, then quit: the selection is kept in the settings.
        click(dx + 174 + 45, dy + 524 + 17)
        if not wait_hidden("Drum Mapping"):
            fail("Close did not hide the Drum Mapping window")
        gui.key_to(find_window("External Connections"), "Escape")
        s.quit()
        settings = gui.settings_text(home)
        if 'name="DrumMidiMappingName" val="Studio Kit"' not in settings or 'val="user.' not in settings:
            fail("the selected drum mapping was not kept in the settings")
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
