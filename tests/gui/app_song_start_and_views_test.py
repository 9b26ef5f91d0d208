#!/usr/bin/python3
"""Runs the real program with a generated song whose analysed grid begins with a lead-in bar before
0 s and checks two things a newcomer meets: at the song's start the readout shows bar 1 beat 1
(as at the first bar line), not the lead-in's last beat; and for a song without stems, the
Mixer/Stems tab (Ctrl+Shift+M) and "Show Stems" (F2) leave the wave button lit and the mixer
button off, as the waveform still shows. Screenshots of each step land in the folder.

Usage: app_song_start_and_views_test.py PATH_TO_LYROVANT SCREENSHOT_DIR
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gui_support as gui  # noqa: E402

fail, read_log, difference, shot, shot_until = gui.fail, gui.read_log, gui.difference, gui.shot, gui.shot_until
MENU = gui.MENU


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-start-")
    try:
        song = gui.click_song(home)
        s = gui.ControlBarSession(home, song)
        s.wait_loaded()
        # The readout's bar and beat fields (the left part of its screen, in BAR mode).
        bar_and_beat = "%dx%d+%d+%d" % (115, 60, s.ox + s.side + 2, s.oy + MENU + 10)

        s.key("Home")
        time.sleep(0.5)
        gui.wait_until_still(s.bar(), timeout=10)
        at_start = shot("start_at_0s_full.png")
        gui.crop_shot(at_start, s.bar(), "start_readout_at_0s.png")
        s.key("c")  # the next bar line: bar 1 beat 1, which the start should read as
        time.sleep(1.0)
        gui.wait_until_still(s.bar(), timeout=10)
        at_bar_one = shot("start_at_bar_1_full.png")
        gui.crop_shot(at_bar_one, s.bar(), "start_readout_at_bar_1.png")
        # Once more to bar 2: the readout changes, so the keys reach it.
        s.key("c")
        at_bar_two, moved = shot_until("start_at_bar_2_full.png",
                                       lambda p: difference(at_start, p, bar_and_beat) > 0.002, timeout=5)
        if not moved:
            fail("the next-bar key did not move the playhead", read_log(home))
        change = difference(at_start, at_bar_one, bar_and_beat)
        if change > 0.0005:
            fail("the song's start does not read as bar 1 beat 1 (difference %.4f)" % change, read_log(home))

        # A song without stems: the stems panel and F2 leave the waveform's button lit.
        before = shot("views_before_full.png")
        s.key("ctrl+shift+m")
        panel, shown = shot_until("views_stems_tab_full.png",
                                  lambda p: difference(before, p, s.bottom_panel()) > 0.005)
        if not shown:
            fail("Ctrl+Shift+M did not show the Mixer/Stems tab", read_log(home))
        time.sleep(1.0)
        panel = shot("views_stems_tab_full.png")
        gui.crop_shot(panel, s.bar(), "views_bar_with_stems_tab.png")
        change = difference(before, panel, s.right_toolbar())
        if change > 0.0005:
            fail("the Mixer/Stems tab lit the mixer button for a song without stems (%.4f)" % change, read_log(home))
        s.key("F2")
        time.sleep(1.0)
        after_f2 = shot("views_after_f2_full.png")
        gui.crop_shot(after_f2, s.bar(), "views_bar_after_f2.png")
        change = difference(before, after_f2, s.right_toolbar())
        if change > 0.0005:
            fail("F2 lit the mixer button for a song without stems (%.4f)" % change, read_log(home))

        # The View menu shows "Show Waveform" ticked (a screenshot to look at).
        gui.click_at((s.ox + 138, s.oy + 11))
        time.sleep(0.8)
        shot("views_view_menu.png")
        s.key("Escape")
        s.quit()
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
