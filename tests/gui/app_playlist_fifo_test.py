#!/usr/bin/python3
"""Starts the real program with its "ActivePlaylist" setting naming a FIFO (a named pipe nobody
writes to), as a careless or hostile settings file may: the playlist reader once opened it the
ordinary way and waited for a writer for ever, so no window came up, and the setting kept the next
start hanging too. Now the start completes, the log says why the playlist was not read, and the
setting is cleared for the next start.

Usage: app_playlist_fifo_test.py PATH_TO_LYROVANT SCREENSHOTS_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import Session, click_song, fail, read_log, shot, wait_log  # noqa: E402

SETTINGS = ".config/Orvanix/Lyrovant/Lyrovant.settings.xml"


def active_playlist(root):
    for value in root.iter("VALUE"):
        if value.get("name") == "ActivePlaylist":
            return value
    return None


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-playlist-fifo-")
    try:
        song = click_song(home)
        # A first run writes the settings file.
        first = Session(home, song)
        first.wait_audio_loaded()
        first.quit()

        fifo = os.path.join(home, "pipe.lvpl")
        os.mkfifo(fifo)
        path = os.path.join(home, SETTINGS)
        tree = ET.parse(path)
        value = active_playlist(tree.getroot())
        if value is None:
            value = ET.SubElement(tree.getroot(), "VALUE", name="ActivePlaylist")
        value.set("val", fifo)
        tree.write(path)

        # The log of a day is one file: this start's lines come after the first run's.
        starts = read_log(home).count("Startup completed.")
        s = Session(home, song)
        if not wait_log(home, s.p, "Startup completed.", timeout=60, count=starts + 1):
            s.p.kill()
            fail("the start did not complete with the FIFO as the active playlist", read_log(home))
        reason = "Playlist not read: %s is a pipe (FIFO), not a file" % fifo
        if reason not in read_log(home):
            s.p.kill()
            fail("the log does not say why the playlist was not read", read_log(home))
        time.sleep(1)
        shot("playlist_fifo_start.png")
        s.quit()

        value = active_playlist(ET.parse(path).getroot())
        if value is not None and value.get("val"):
            fail("the setting still names %r after the start" % value.get("val"), read_log(home))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
