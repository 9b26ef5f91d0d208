#!/usr/bin/python3
"""Opens a song of its own audio (no stems) in the real program as a fresh install has it, with the
shipped separation network: the stems panel (Ctrl+Shift+M) opens while the work area keeps the
song's waveform (it has no stems to show yet), and "Generate Stems..." from the Stems menu opens a
dialog that offers "Generate", which separates the song into stem rows in the panel and brings the
stems view asked for. (The dialog without any model is tested on its own in the
stems mixer's tests.) Screenshots of each step go to the screenshots folder.

Usage: app_stems_panel_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

STEMS_MENU_X = 533  # the "Stems" title of the menu bar, from the window's left edge


def open_generate_dialog(s, home, shot_name):
    """Chooses "Generate Stems..." from the Stems menu and returns the dialog's window."""
    ox, oy = s.origin
    gui.xdo("mousemove", ox + STEMS_MENU_X, oy + 11)
    time.sleep(0.2)
    gui.xdo("click", "1")
    time.sleep(0.8)
    gui.shot(shot_name)
    gui.xdo("key", "Down")
    time.sleep(0.1)
    gui.xdo("key", "Return")
    dialog = gui.find_window("Generate Stems")
    if dialog is None:
        gui.fail("Generate Stems... opened no dialog", gui.read_log(home))
    time.sleep(0.8)
    return dialog


def main():
    os.makedirs(gui.SHOTS, exist_ok=True)
    home = tempfile.mkdtemp(prefix="lyrovant-gui-stems-panel-")
    try:
        song = gui.click_song(home)
        s = gui.open_song(home, song)
        ox, oy = s.origin
        # The control bar's viewer buttons ("wave", "mixer") show which view the work area has.
        viewer_buttons = "90x50+%d+%d" % (ox + 740, oy + gui.MENU + 15)
        before = gui.shot("stems_panel_before.png")

        # The stems panel comes up; without stems the work area keeps the waveform's button lit.
        gui.key_to(s.window, "ctrl+shift+m")
        panel = "1200x%d+%d+%d" % (gui.BOTTOM_PANEL, ox, oy + 760 - gui.BOTTOM_PANEL)
        gui.shot_when_changed(before, "stems_panel_shown.png", panel, 0.005)
        gui.wait_until_still(panel)
        shown = gui.shot("stems_panel_shown.png")
        gui.crop_shot(shown, panel, "stems_panel_tab.png")
        unchanged = gui.difference(before, shown, viewer_buttons)
        if unchanged > 0.002:
            gui.fail("the stems panel lit the mixer button for a song without stems (%.4f)" % unchanged,
                     gui.read_log(home))

        # "Generate Stems..." from the Stems menu: the shipped network is there, so it offers "Generate".
        dialog = open_generate_dialog(s, home, "stems_panel_menu.png")
        gui.window_shot(dialog, "stems_panel_generate_with_model.png")
        if "No stem separation model is installed" in gui.read_log(home):
            gui.fail("a fresh install has no separation model", gui.read_log(home))
        gui.key_to(dialog, "Return")
        # A machine short of memory is asked first; "Try anyways" is the default button.
        memory = gui.find_window("Insufficient Memory", timeout=2)
        if memory is not None:
            gui.key_to(memory, "Return")
        if not gui.wait_log(home, s.p, "Stem separation completed...", timeout=120):
            gui.fail("Generate with the shipped network separated nothing", gui.read_log(home))
        time.sleep(1.0)
        gui.wait_until_still(panel)
        separated = gui.shot("stems_panel_separated.png")
        gui.crop_shot(separated, panel, "stems_panel_separated_tab.png")
        # Now there are stems: the stems view the panel asked for shows.
        change = gui.difference(before, separated, viewer_buttons)
        if change < 0.01:
            gui.fail("the separated stems did not bring the stems view", gui.read_log(home))
        s.quit()
        print("PASS: the waveform stays without stems (%.4f), and the shipped network separates the song "
              "into stems, shown in the stems view (change %.4f)" % (unchanged, change))
    finally:
        shutil.rmtree(home, ignore_errors=True)


main()
