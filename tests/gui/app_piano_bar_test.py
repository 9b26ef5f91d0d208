#!/usr/bin/python3
"""Shows the on-screen piano bar in the real program on a generated click song with chords: the
"Toggle Onscreen Piano" key (p) puts the 88-key keyboard in the bottom 64 px of the work area and
stores the shown state in the settings; a key held down with the mouse lights; a chord held down
in the chord lane sounds on the piano bar and lights its keys until it is let go; a second press of
p takes the bar away again. Screenshots of each step.

Usage: app_piano_bar_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

W, H = 1200, 760
KEYBOARD_W = 52 * 16  # 52 white keys of 16 px
BAR_H = 64


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-piano-")
    try:
        saved = gui.analysed_song_document(home)
        gui.write_song_document(saved, [(0, 10, "C"), (10, 20, "F"), (20, 30, "G")], gui.SECTIONS, key="C")
        s = gui.open_song(home, saved)
        ox, oy = s.origin
        bar_top = oy + gui.WORK_AREA_BOTTOM - BAR_H
        strip = "%dx%d+%d+%d" % (W, BAR_H, ox, bar_top)
        # The pointer rests where it rests again before the bar is hidden below: a lane under the
        # pointer is drawn hovered, so the two pictures of the hidden bar compare only from the
        # same place (a previous program may have left the pointer anywhere).
        rest = (ox + W // 2, oy + gui.WORK_AREA_TOP + 150)
        gui.xdo("mousemove", *rest)
        time.sleep(0.5)
        before = gui.shot("piano_bar_hidden.png")

        gui.xdo("windowfocus", "--sync", s.window)
        gui.xdo("key", "p")
        shown, change = gui.shot_when_changed(before, "piano_bar_shown.png", strip, 0.02)
        gui.crop_shot(shown, strip, "piano_bar_strip.png")
        if change < 0.02:
            gui.fail("the p key did not show the piano bar (change %.4f)" % change, gui.read_log(home))

        # The keyboard is centred in the strip (4 px of frame): C4 is its 24th white key.
        keys_left = ox + (W - 4 - KEYBOARD_W) // 2
        c4_x = keys_left + 23 * 16 + 8
        e4_x = c4_x + 2 * 16
        key_y = bar_top + BAR_H - 14
        c4 = "10x8+%d+%d" % (c4_x - 5, key_y - 4)
        e4 = "10x8+%d+%d" % (e4_x - 5, key_y - 4)
        gui.xdo("mousemove", c4_x, key_y)
        time.sleep(0.3)
        gui.xdo("mousedown", "1")
        lit, change = gui.shot_when_changed(shown, "piano_bar_lit.png", c4, 0.05)
        gui.xdo("mouseup", "1")
        gui.crop_shot(lit, strip, "piano_bar_lit_strip.png")
        if change < 0.05:
            gui.fail("the held key did not light (change %.4f)" % change, gui.read_log(home))
        if gui.difference(shown, lit, e4) > 0.01:
            gui.fail("a key that was not pressed changed", gui.read_log(home))

        # The key goes dark again once released (the pointer moves off it: a hovered key is tinted
        # too); p hides the bar.
        gui.xdo("mousemove", *rest)
        time.sleep(0.5)
        released = gui.shot("piano_bar_released.png")
        if gui.difference(shown, released, c4) > 0.02:
            gui.fail("the released key stayed lit", gui.read_log(home))

        # A chord held down in the chord lane (F, 10 s to 20 s) lights its keys; letting it go
        # darkens them. The pointer is in the lane, so nothing on the keyboard is hovered.
        chord_at = (int(s.lane_left + 15 * s.lane_width / 30), s.top + gui.CHORD_TOP + gui.CHORD_H // 2)
        gui.xdo("mousemove", *chord_at)
        time.sleep(0.5)
        chord_before = gui.shot("piano_bar_chord_before.png")
        gui.xdo("mousedown", "1")
        chord_lit, change = gui.shot_when_changed(chord_before, "piano_bar_chord_lit.png", strip, 0.005)
        gui.crop_shot(chord_lit, strip, "piano_bar_chord_lit_strip.png")
        gui.xdo("mouseup", "1")
        if change < 0.005:
            gui.fail("a chord held down in the chord lane lit no key (change %.4f)" % change, gui.read_log(home))
        chord_released, _ = gui.shot_when_changed(chord_lit, "piano_bar_chord_released.png", strip, 0.005)
        if gui.difference(chord_before, chord_released, strip) > 0.002:
            gui.fail("the chord's keys stayed lit after the chord was let go", gui.read_log(home))
        gui.xdo("mousemove", *rest)
        time.sleep(0.5)
        released = gui.shot("piano_bar_released.png")
        gui.xdo("key", "p")
        hidden, change = gui.shot_when_changed(released, "piano_bar_hidden_again.png", strip, 0.02)
        if gui.difference(before, hidden, strip) > 0.02:
            gui.fail("the second p did not take the piano bar away", gui.read_log(home))

        gui.xdo("key", "p")  # shown at exit: the setting remembers it
        time.sleep(0.5)
        s.quit()
        if 'PB_Shown="1"' not in gui.settings_text(home):
            gui.fail("the shown piano bar was not stored in the settings")
        print("OK")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
