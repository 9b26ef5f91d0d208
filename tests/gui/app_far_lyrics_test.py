#!/usr/bin/python3
"""Opens a generated song beside an LRC file whose times lie far past the song's end, as a careless
or hostile lyrics file has them, in the real program: the lyrics are imported when the song opens
and the lyric lane paints them. Such a time once made the lane draw a rectangle billions of pixels
wide, which crashed the software renderer at every start. Two files: a line at minute 99999999
(left out, the others shown) and an offset of many digits (every line past the end: nothing
imported). Each run must show the window, log why the lines were left out and quit cleanly.

Usage: app_far_lyrics_test.py PATH_TO_LYROVANT SCREENSHOTS_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import Session, click_song, fail, read_log, shot  # noqa: E402

CASES = [
    ("far_line", "[ti:Far]\n[00:01.00]one\n[99999999:99.99]far line\n[00:03.00]two\n",
     "Error parsing LRC: line 3 starts at "),
    ("far_offset", "[offset:-99999999999999]\n[00:01.00]one\n[00:03.00]two\n",
     "Error parsing LRC: no timed lines within the song"),
]


def main():
    for name, lrc, logged in CASES:
        home = tempfile.mkdtemp(prefix="lyrovant-gui-far-lyrics-")
        try:
            song = click_song(home)
            with open(os.path.splitext(song)[0] + ".lrc", "w") as f:
                f.write(lrc)
            s = Session(home, song)
            s.wait_loaded()
            # The lanes have painted the imported lines by now; a crash ends the program.
            time.sleep(1)
            if s.p.poll() is not None:
                fail("%s: the program ended (exit code %s)" % (name, s.p.poll()), read_log(home))
            shot("far_lyrics_%s.png" % name)
            if logged not in read_log(home):
                s.p.kill()
                fail("%s: the log does not say why lines were left out" % name, read_log(home))
            s.quit()
        finally:
            shutil.rmtree(home, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
