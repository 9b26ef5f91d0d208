#!/usr/bin/python3
"""Works the control bar in the real program. First the L key lights the loop button; a tempo
typed into the readout re-times the song (after its question) and one Ctrl+Z undoes it; so does
a key chosen from its key box. Then it
customises the control bar: a right-click on the left toolbar offers "Customise Toolbar...",
which opens the framework's dialog; the logo is dragged from its palette onto the left toolbar
and the dialog is closed. The new item set is kept in the settings and the next run shows the
logo. Screenshots of the menu, the dialog and both control bars land in the
screenshot folder.

Usage: app_toolbar_test.py PATH_TO_LYROVANT SCREENSHOT_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gui_support as gui  # noqa: E402

fail, read_log, difference, xdo = gui.fail, gui.read_log, gui.difference, gui.xdo
shot, crop, shot_until = gui.shot, gui.crop_shot, gui.shot_until
DIALOG = "Add/remove items from toolbar"
# The dialog's palette lays its items out in rows one toolbar (46 px) high from (8, 8) with 8-px
# gaps: the logo comes third in the third row, 328 px in, once the master volume (200 px) has
# opened that row.
LOGO_IN_PALETTE = (1 + 328 + 18, 1 + 100 + 23)


def visible_windows(pid):
    return set(gui.search_windows("--onlyvisible", "--pid", pid, "--name", ""))


def dialog_content_origin(dialog):
    """Screen position of the dialog's content: below its title bar, found as the first row whose
    colour differs from the title bar's."""
    wid, x, y, w, h = dialog
    path = shot("tb_dialog_probe.png")
    out = subprocess.run(["convert", path, "-crop", "1x%d+%d+%d" % (h, x + w // 2, y), "+repage", "txt:-"],
                         capture_output=True, text=True).stdout
    colours = re.findall(r"^\d+,(\d+): \(([^)]*)\)", out, re.M)
    first = colours[0][1] if colours else ""
    for row, colour in colours:
        if colour != first and int(row) > 10:
            return x, y + int(row)
    return x, y + 26


def readout_edits(s, log):
    """The loop key, then a typed tempo and a chosen key, each undone in one step."""
    rx, ry = s.ox + s.side, s.oy + gui.MENU + 5  # the readout's top left
    readout = s.readout()

    def click_opens(x, y, before, region, name, message):
        """A click on the readout at (x, y) must change the region (an editor or list opens)."""
        xdo("windowfocus", "--sync", s.window)
        xdo("mousemove", x, y)
        time.sleep(0.2)
        xdo("click", "1")
        _, ok = shot_until(name, lambda p: difference(before, p, region) > 0.02)
        if not ok:
            fail(message, log())

    def changed_then_undone(before, what, name, crop_name):
        """The readout shows the change; one Ctrl+Z brings the picture before it back."""
        changed, ok = shot_until("tb_%s_changed.png" % name, lambda p: difference(before, p, readout) > 0.002)
        crop(changed, readout, crop_name)
        if not ok:
            fail("a %s changed nothing in the readout" % what, log())
        s.key("ctrl+z")
        _, ok = shot_until("tb_%s_undone.png" % name, lambda p: difference(before, p, readout) < 0.0005)
        if not ok:
            fail("one undo did not bring the readout before the %s back" % what, log())

    start = shot("tb_loop_before.png")
    s.key("l")
    looped, ok = shot_until("tb_loop_on.png", lambda p: difference(start, p, s.left_toolbar()) > 0.0005)
    crop(looped, s.bar(), "control_bar_loop_on.png")
    if not ok:
        fail("the L key did not light the loop button", log())
    s.key("l")
    _, ok = shot_until("tb_loop_off.png", lambda p: difference(start, p, s.left_toolbar()) < 0.0002)
    if not ok:
        fail("the L key did not switch looping off again", log())

    # A tempo typed into the BPM field re-times the song; one undo brings the old tempo back.
    before = shot("tb_tempo_before.png")
    field = "40x18+%d+%d" % (rx + 122, ry + 27)
    # The click opens the field's editor with its text selected.
    click_opens(rx + 142, ry + 36, before, field, "tb_tempo_editing.png", "a click on the tempo opened no editor")
    xdo("type", "90")
    xdo("key", "Return")
    # Re-timing the whole song asks first; "Yes" is the default button.
    question = gui.find_window("Change BPM", timeout=10)
    if question is None:
        fail("a typed tempo asked nothing", log())
    xdo("windowfocus", "--sync", question[0])
    xdo("key", "Return")
    gui.wait_gone("Change BPM", timeout=5)
    changed_then_undone(before, "typed tempo", "tempo", "readout_typed_tempo.png")

    # A key chosen from the key box (after its question) is one undo step as well.
    before_key = shot("tb_key_before.png")
    below_key = "100x120+%d+%d" % (rx + 224, ry + 52)
    click_opens(rx + 249, ry + 31, before_key, below_key, "tb_key_list.png", "a click on the key opened no list")
    xdo("key", "Down")
    xdo("key", "Down")
    xdo("key", "Return")
    question = gui.find_window("Change Key", timeout=10)
    if question is None:
        fail("a chosen key asked nothing", log())
    # "No" (keep the audio's pitch) is the middle one of its three buttons along the bottom.
    shot("tb_key_question.png")
    _, qx, qy, qw, qh = question
    xdo("mousemove", qx + qw // 2, qy + qh - 22)
    xdo("click", "1")
    if not gui.wait_gone("Change Key", timeout=5):
        fail("the key question did not close on \"No\"", log())
    xdo("mousemove", rx + 142, ry + 36)  # where it was for the picture before, off the key box
    changed_then_undone(before_key, "chosen key", "key", "readout_chosen_key.png")


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-toolbar-")
    try:
        song = gui.click_song(home)
        s = gui.ControlBarSession(home, song)
        s.wait_loaded()
        log = lambda: read_log(home)
        readout_edits(s, log)
        before = shot("tb_before.png")
        crop(before, s.bar(), "control_bar_default_items.png")

        # A right-click at the left toolbar's start (its leading space) opens the menu.
        windows = visible_windows(s.p.pid)
        xdo("windowfocus", "--sync", s.window)
        xdo("mousemove", s.ox + 4, s.oy + gui.MENU + gui.BAR_HEIGHT // 2)
        time.sleep(0.2)
        xdo("click", "3")
        deadline = time.time() + 5
        while time.time() < deadline and not (visible_windows(s.p.pid) - windows):
            time.sleep(0.1)
        if not visible_windows(s.p.pid) - windows:
            fail("a right-click on the toolbar opened no menu", log())
        menu = shot("toolbar_menu_full.png")
        crop(menu, "320x120+%d+%d" % (s.ox, s.oy + gui.MENU), "toolbar_context_menu.png")
        xdo("key", "Down")
        xdo("key", "Return")
        dialog = gui.find_window(DIALOG)
        if dialog is None:
            fail("\"Customise Toolbar...\" opened no dialog", log())
        _, dx, dy, dw, dh = dialog
        opened, ok = shot_until("toolbar_dialog_full.png",
                                lambda p: difference(before, p, "%dx%d+%d+%d" % (dw, dh, dx, dy)) > 0.05)
        crop(opened, "%dx%d+%d+%d" % (dw, dh, dx, dy), "toolbar_customisation_dialog.png")
        if not ok:
            fail("the customisation dialog did not paint", log())

        # Drag the logo from the palette onto the start of the left toolbar.
        cx, cy = dialog_content_origin(dialog)
        lx, ly = cx + LOGO_IN_PALETTE[0], cy + LOGO_IN_PALETTE[1]
        tx, ty = s.ox + 30, s.oy + gui.MENU + gui.BAR_HEIGHT // 2
        xdo("mousemove", lx, ly)
        time.sleep(0.2)
        xdo("mousedown", "1")
        steps = 20
        for i in range(1, steps + 1):
            xdo("mousemove", lx + (tx - lx) * i // steps, ly + (ty - ly) * i // steps)
            time.sleep(0.05)
        time.sleep(0.3)
        xdo("mouseup", "1")
        dropped, ok = shot_until("tb_dropped.png", lambda p: difference(opened, p, s.left_toolbar()) > 0.01)
        crop(dropped, s.bar(), "control_bar_logo_dropped.png")
        if not ok:
            fail("dragging the logo from the palette changed nothing on the toolbar", log())

        # Escape closes the dialog; the new set is stored.
        xdo("windowfocus", "--sync", dialog[0])
        xdo("key", "Escape")
        if not gui.wait_gone(DIALOG, timeout=5):
            fail("Escape did not close the customisation dialog", log())
        deadline = time.time() + 10
        stored = lambda: re.search(r'CB\.LeftToolbar="TB:([^"]*)"', gui.settings_text(home))
        while time.time() < deadline and not (stored() and " 8 " in " %s " % stored().group(1)):
            time.sleep(0.2)
        s.quit()
        m = stored()
        if not m or "8" not in m.group(1).split():
            fail("the customised toolbar was not stored (%s)" % (m.group(0) if m else "no key"), read_log(home))

        # The next run starts with the logo on its left toolbar.
        t = gui.ControlBarSession(home, song)
        t.wait_loaded()
        again = shot("tb_restarted.png")
        crop(again, t.bar(), "control_bar_with_logo.png")
        if difference(before, again, t.left_toolbar()) < 0.005:
            fail("the restarted program's left toolbar looks like the default one", read_log(home))
        t.quit()
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
