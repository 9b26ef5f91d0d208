#!/usr/bin/python3
"""Opens a folder of generated stem files (4, then 6 stems) as a song in the real program and
checks that the work area shows a row per stem beside the stem lanes and that the stems mixer
(the bottom panel's Mixer/Stems tab) comes up by its key with a strip per stem; muting a stem from
its row shows in the lanes, and dragging the first row down puts it below its neighbour; the
audio header's menu opens by a right press, its "Reset track ordering" puts the row back and its
"Edit Label-Color Scheme..." opens the stems' colour scheme editor.
Screenshots of each state go to the screenshots folder.

Usage: app_stems_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAM, SHOTS = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

fail, read_log, shot, xdo, difference = gui.fail, gui.read_log, gui.shot, gui.xdo, gui.difference
BOTTOM_PANEL, TAB_BAR = 260, 30  # the bottom panel at the default scale; its pages sit 5 pixels inside
STEMS = [("Vocals", "sine 660"), ("Drums", "pinknoise"), ("Bass", "sine 82"), ("Guitar", "square 196"),
         ("Piano", "triangle 262"), ("the rest", "sine 1320")]


def window(name):
    for wid in reversed(gui.search_windows("--name", name)):
        geometry = gui.window_geometry(wid)
        if geometry:
            return wid, geometry[:2], geometry[2:]
    return None, (0, 0), (0, 0)


def distinct_colours(image, geometry):
    """How many clearly different colours a rectangle holds (after reducing to 32 colours)."""
    out = subprocess.run(["convert", image, "-crop", geometry, "+repage", "-colors", "32", "-unique-colors", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    return len([l for l in out.splitlines() if not l.startswith("#")])


def find_mute_toggles(image, left, top, width, height):
    """Screen positions of the stem rows' "M" toggles, top to bottom: the top left of each run of
    rows holding red text in the header column."""
    out = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    red = {}
    for line in out.splitlines()[1:]:
        m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
        if not m:
            continue
        x, y, r, g, b = (int(v) for v in m.groups())
        if r > 150 and g < 90 and b < 90:
            red[y] = min(x, red.get(y, x))
    toggles = []
    for y in sorted(red):
        if toggles and y - toggles[-1][2] <= 2:
            toggles[-1][2] = y
        else:
            toggles.append([red[y], y, y])
    return [(left + x, top + y) for x, y, _ in toggles]


def run(count):
    home = tempfile.mkdtemp(prefix="lyrovant-gui-stems-")
    try:
        folder = os.path.join(home, "music", "Song%dStems" % count)
        os.makedirs(folder)
        for name, synth in STEMS[:count]:
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(folder, name + ".wav"), "synth", "20"]
                           + synth.split() + ["vol", "0.3"], check=True, stderr=subprocess.DEVNULL)
        gui.silence_audio(home)

        p = gui.start(home, folder)
        if not gui.wait_log(home, p, "Stem files finished loading"):
            p.kill()
            fail("the stems did not load (exit code %s)" % p.poll(), read_log(home))
        gui.close_start_up_tip(home)

        main, origin, size = window("Lyrovant 5")
        if not main:
            p.kill()
            fail("no main window", read_log(home))
        xdo("windowfocus", "--sync", main)
        # Playback of the opened song runs to its end on the silent device; let it settle.
        gui.wait_until_still("%dx%d+%d+%d" % (size + origin))
        rows_shot = shot("stems_%d_rows.png" % count)

        # The header column beside the viewer: one coloured name per stem.
        ox, oy = origin
        header = "96x330+%d+%d" % (ox + 2, oy + 24 + 80 + 40)
        colours = distinct_colours(rows_shot, header)
        if colours < count:
            p.kill()
            fail("the header column shows %d colours for %d stems" % (colours, count), read_log(home))

        # The stems mixer by its key: the bottom panel shows its Mixer/Stems tab.
        height = size[1]
        panel = "%dx%d+%d+%d" % (size[0], BOTTOM_PANEL, ox, oy + height - BOTTOM_PANEL)
        xdo("windowfocus", "--sync", main)
        xdo("key", "ctrl+shift+m")
        deadline = time.time() + 10
        mixer_shot, change = None, 0.0
        while time.time() < deadline and change < 0.005:
            time.sleep(0.3)
            mixer_shot = shot("stems_%d_mixer.png" % count)
            change = difference(rows_shot, mixer_shot, panel)
        if change < 0.005:
            p.kill()
            fail("the stems tab did not come up", read_log(home))
        gui.wait_until_still(panel)
        mixer_shot = shot("stems_%d_mixer.png" % count)
        subprocess.run(["convert", mixer_shot, "-crop", panel, "+repage",
                        os.path.join(SHOTS, "stems_%d_mixer_tab.png" % count)], check=True)
        # A song of stem files has no waveform of its own: it showed the stems view (the mixer
        # button lit) from the start, so the stems tab changes neither view button.
        viewer_buttons = "90x50+%d+%d" % (ox + 740, oy + 24 + 15)
        buttons_change = difference(rows_shot, mixer_shot, viewer_buttons)
        if buttons_change > 0.002:
            p.kill()
            fail("the song of stems opened with the waveform's button lit (%.4f)" % buttons_change, read_log(home))
        # Strips: the stem strips' name bands, along the top of the page, carry the stems' colours.
        page_y = oy + height - BOTTOM_PANEL + TAB_BAR + 5
        strips = distinct_colours(mixer_shot, "%dx14+%d+%d" % (size[0] - 10, ox + 5, page_y + 12))
        if strips < count:
            p.kill()
            fail("the mixer shows no coloured stem strips", read_log(home))

        # Mute the first stem from its row and see the lanes change.
        xdo("windowfocus", main)
        before = shot("stems_%d_before_mute.png" % count)
        toggles = find_mute_toggles(before, ox, oy + 100, 100, 600)
        if len(toggles) < 2:
            p.kill()
            fail("%d mute toggles in the stem rows" % len(toggles), read_log(home))
        toggle = toggles[0]
        # The first row's lane: the muted lane is drawn dimmed.
        lanes = "800x60+%d+%d" % (ox + 200, toggle[1] - 10)
        xdo("mousemove", toggle[0], toggle[1])
        xdo("click", 1)
        after, change = gui.shot_when_changed(before, "stems_%d_after_mute.png" % count, lanes, 0.001)
        if change <= 0.0:
            p.kill()
            fail("muting a stem from its row changed nothing on screen", read_log(home))
        # Drag the first row down into the lower half of its neighbour (the toggles' spacing is the
        # rows'): the rows (and their lanes) change places.
        grab = (toggle[0] - 40, toggle[1])
        travel = (toggles[1][1] - toggle[1]) * 3 // 2
        xdo("mousemove", grab[0], grab[1])
        xdo("mousedown", 1)
        for step in range(1, 21):
            xdo("mousemove", grab[0], grab[1] + travel * step // 20)
            time.sleep(0.05)
        column = "90x%d+%d+%d" % (size[1] - 220, ox + 4, oy + 140)
        # While dragged, the row's picture follows the pointer and a green line marks its slot.
        dragging, _ = gui.shot_when_changed(after, "stems_%d_row_drag.png" % count, column, 0.002)
        xdo("mouseup", 1)
        gui.shot_when_changed(dragging, "stems_%d_reordered.png" % count, column, 0.002)
        gui.wait_until_still(column)
        reordered = shot("stems_%d_reordered.png" % count)
        moved = difference(after, reordered, column)
        if moved < 0.002:
            p.kill()
            fail("dragging a stem row changed nothing in the header column", read_log(home))
        # The audio header's menu, by a right press on its name band above the rows: the stems'
        # colour scheme, the stem lanes' drawing and the rows' heights and order. Its last item,
        # "Reset track ordering", puts the dragged row back.
        band = (ox + 30, toggle[1] - 34)
        xdo("mousemove", band[0], band[1])
        time.sleep(0.2)
        xdo("click", 3)
        menu_area = "330x170+%d+%d" % (band[0], band[1])
        menu_shot, opened = gui.shot_when_changed(reordered, "stems_%d_header_menu.png" % count, menu_area, 0.02)
        if opened < 0.02:
            p.kill()
            fail("the audio header's menu did not open", read_log(home))
        gui.crop_shot(menu_shot, "340x180+%d+%d" % (band[0] - 5, band[1] - 5), "stems_%d_header_menu_crop.png" % count)
        xdo("key", "Up")
        time.sleep(0.1)
        xdo("key", "Return")
        restored_shot, _ = gui.shot_when_changed(menu_shot, "stems_%d_order_reset.png" % count, column, 0.002)
        gui.wait_until_still(column)
        restored_shot = shot("stems_%d_order_reset.png" % count)
        back = difference(after, restored_shot, column)
        if back > moved / 4:
            p.kill()
            fail("Reset track ordering left the rows as dragged (%.4f from the order before, the drag moved %.4f)"
                 % (back, moved), read_log(home))
        # Its first item opens the stems' colour scheme editor.
        if count == 4:
            xdo("mousemove", band[0], band[1])
            time.sleep(0.2)
            xdo("click", 3)
            gui.shot_when_changed(restored_shot, "stems_%d_header_menu_again.png" % count, menu_area, 0.02)
            # The menu opens at the pointer: its first item lies just below it.
            xdo("mousemove", band[0] + 60, band[1] + 11)
            time.sleep(0.2)
            xdo("click", 1)
            editor = gui.find_window("Audio Label-Color Scheme Editor")
            if editor is None:
                p.kill()
                fail("Edit Label-Color Scheme... opened no scheme editor", read_log(home))
            time.sleep(0.8)
            gui.window_shot(editor, "stems_scheme_editor.png")
            gui.key_to(editor, "Escape")
            if not gui.wait_gone("Audio Label-Color Scheme Editor"):
                p.kill()
                fail("Escape did not close the scheme editor", read_log(home))
        print("stems %d: %d header colours, %d mixer colours, lane change after a mute %.4f, after a row drag %.4f, "
              "after Reset track ordering %.4f from before the drag" % (count, colours, strips, change, moved, back))

        gui.quit_program(home, p)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    for count in (4, 6):
        run(count)
    print("PASS")


main()
