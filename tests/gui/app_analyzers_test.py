#!/usr/bin/python3
"""Runs the real program with a generated song and works the bottom panel's Analyzers tab: the
tab shown from its tab button, the "Main Level" field set by typing (the song's shown section
level follows, as the saved song document tells), "Analyze Sections" pressed to run the section
analysis of the open song again and "Analyze Beats" to replace its bar grid (the log tells).
Screenshots land in the screenshot folder.

Usage: app_analyzers_test.py PATH_TO_LYROVANT SCREENSHOT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gui_support as gui  # noqa: E402

fail, read_log, difference = gui.fail, gui.read_log, gui.difference

PROGRAM, SHOTS = sys.argv[1], sys.argv[2]
shot, shot_until, xdo, double_click = gui.shot, gui.shot_until, gui.xdo, gui.double_click
BOTTOM_PANEL = 260  # the bottom panel's height at the default scale
TAB_BAR = 30        # its tab bar; the page sits 5 pixels inside the rest
TAB_WIDTH = 150     # width of one tab button ("Tools", "Mixer/Stems", "Analyzers")
ROW_WIDTH = 970     # the analyzers row's base widths, 110 + 3 x 225 + 185
ROW_GAPS = 4 * 25
SECTIONS_GROUP = 110 + 25 + 225 + 25  # the sections group's x inside the row
MAIN_LEVEL = (115, 121)                # the "Main Level" field inside its group
ANALYZE_SECTIONS = (15 + 97, 40 + 12)  # the middle of "Analyze Sections" inside its group
BEATS_GROUP = 110 + 25                 # the beats group's x inside the row
ANALYZE_BEATS = (15 + 97, 40 + 12)     # the middle of "Analyze Beats" inside its group
SAVED = "Documents/Lyrovant/Songs/music/clicks.lvsong/clicks.song"


def saved_sections(home):
    """(MainIndex, the section count of each level) of the saved song's sections."""
    root = ET.parse(os.path.join(home, SAVED)).getroot()
    sections = root.find(".//Sections")
    if sections is None:
        return None, []
    hierarchy = sections.find("Hierarchy")
    levels = hierarchy.findall("Level") if hierarchy is not None else []
    return int(sections.get("MainIndex", "-1")), [len(level.get("Times", "").split(",")) for level in levels]


def save(home, window, count):
    """Ctrl+S, then waits until the song file has been written count times."""
    before = os.path.getmtime(os.path.join(home, SAVED)) if os.path.exists(os.path.join(home, SAVED)) else 0
    gui.key_to(window, "ctrl+s")
    deadline = time.time() + 10
    path = os.path.join(home, SAVED)
    while time.time() < deadline and (not os.path.exists(path) or os.path.getmtime(path) == before):
        time.sleep(0.1)
    if not os.path.exists(path) or os.path.getmtime(path) == before:
        fail("Ctrl+S wrote no song document (%d)" % count, read_log(home))


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-analyzers-")
    try:
        song = gui.click_song(home)
        p = gui.start(home, song)
        if not gui.wait_log(home, p, "Audio file finished loading"):
            fail("the song did not load", read_log(home))
        # The automatic analysis keeps the analysis commands off until its sections are in.
        if not gui.wait_log(home, p, "Sections analysed: ", timeout=120):
            fail("the automatic analysis found no sections", read_log(home))
        if not gui.wait_log(home, p, "Startup completed.", timeout=60):
            fail("start-up did not complete", read_log(home))
        gui.close_start_up_tip(home)
        found = gui.main_window()
        if not found:
            fail("no main window", read_log(home))
        window, ox, oy, w, h = found

        panel_top = oy + h - BOTTOM_PANEL
        panel = "%dx%d+%d+%d" % (w, BOTTOM_PANEL, ox, panel_top)
        page_x, page_y = ox + 5, panel_top + TAB_BAR + 5

        # The Analyzers tab from its tab button.
        before = shot("analyzers_before.png")
        xdo("windowfocus", "--sync", window)
        xdo("mousemove", ox + TAB_WIDTH * 2 + TAB_WIDTH // 2, panel_top + TAB_BAR // 2)
        xdo("click", "1")
        tab, ok = shot_until("analyzers_tab_full.png", lambda path: difference(before, path, panel) > 0.01)
        subprocess.run(["convert", tab, "-crop", panel, "+repage", os.path.join(SHOTS, "analyzers_tab.png")], check=True)
        if not ok:
            fail("the Analyzers tab did not show", read_log(home))

        # The row is centred in the page: its sections group, and the level field in it.
        page_w = w - 10
        row_x = page_x + max(0, (page_w - ROW_WIDTH - ROW_GAPS) // 2)
        group_x = row_x + SECTIONS_GROUP

        # A loaded song starts playing; wait until it has run out and the window stands still, so
        # that what changes below comes from the level field.
        whole = "%dx%d+%d+%d" % (w, h, ox, oy)
        previous = shot("analyzers_settle_a.png")
        still = False
        deadline = time.time() + 90
        while not still and time.time() < deadline:
            current = shot("analyzers_settle_b.png" if previous.endswith("_a.png") else "analyzers_settle_a.png")
            still = difference(previous, current, whole) == 0.0
            previous = current
            time.sleep(0.3)
        if not still:
            fail("the window did not come to rest", read_log(home))

        save(home, window, 1)
        shown, counts = saved_sections(home)
        # Another level with another number of sections: one dividing the song alike (clicks
        # give the analysis little to tell levels apart) would look the same in the work area.
        others = [i for i, count in enumerate(counts) if i != shown and 0 <= shown < len(counts)
                  and i < 10 and count != counts[shown]]
        if not others:
            fail("the song's hierarchy (sections per level: %s, shown %s) has no level that divides it "
                 "otherwise" % (counts, shown), read_log(home))
        wanted = others[0]

        # Type the other level into the "Main Level" field (its number box is 34 pixels wide).
        fx, fy = group_x + MAIN_LEVEL[0] + 17, page_y + MAIN_LEVEL[1] + 11
        field = "34x22+%d+%d" % (group_x + MAIN_LEVEL[0], page_y + MAIN_LEVEL[1])
        before_edit = shot("analyzers_before_edit.png")
        xdo("mousemove", fx, fy)
        double_click()
        _, editing = shot_until("analyzers_editing.png", lambda path: difference(before_edit, path, field) > 0.01)
        if not editing:
            fail("a double-click on the Main Level field opened no editor", read_log(home))
        gui.key_to(window, "ctrl+a")
        gui.key_to(window, str(wanted))
        before_level = shot("analyzers_before_level.png")
        gui.key_to(window, "Return")
        work_area = "%dx%d+%d+%d" % (w - 120, 200, ox + 110, oy + 150)
        level_shot, changed = shot_until("analyzers_level_changed.png",
                                         lambda path: difference(before_level, path, work_area) > 0.0005)
        save(home, window, 2)
        shown_after, _ = saved_sections(home)
        if shown_after != wanted:
            fail("the Main Level field showed level %s, the song shows %s (was %s)" % (wanted, shown_after, shown),
                 read_log(home))
        if not changed:
            fail("the work area did not change with the section level", read_log(home))

        # "Analyze Sections" runs the section analysis of the open song again.
        runs = read_log(home).count("Sections analysed: ")
        xdo("mousemove", group_x + ANALYZE_SECTIONS[0], page_y + ANALYZE_SECTIONS[1])
        xdo("click", "1")
        if not gui.wait_log(home, p, "Sections analysed: ", timeout=120, count=runs + 1):
            fail("pressing Analyze Sections ran no section analysis", read_log(home))
        shot("analyzers_after_reanalysis.png")

        # "Analyze Beats" runs the beat detection again and fits a new bar grid.
        xdo("mousemove", row_x + BEATS_GROUP + ANALYZE_BEATS[0], page_y + ANALYZE_BEATS[1])
        xdo("click", "1")
        if not gui.wait_log(home, p, "Beats re-analysed: ", timeout=120):
            fail("pressing Analyze Beats ran no beat analysis", read_log(home))
        if "bar grid replaced" not in read_log(home):
            fail("the beat re-analysis stored no bar grid", read_log(home))
        shot("analyzers_after_beats.png")
        gui.quit_program(home, p)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
