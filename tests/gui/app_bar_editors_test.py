#!/usr/bin/python3
"""Works the time-signature editor and the loop-region bar editor in the real program: Alt+T shows
the time-signature lane; a double-click in it adds a signature and opens its editor, Down in the
numerator list picks another numerator and Return confirms it; Ctrl+Z takes the whole addition back in one step; a
second addition cancelled with Escape leaves the song as it was; the editor opens again where it
was left. A drag in the bar lane's upper band makes a loop; the bar header's menu opens "Modify
Bars in Region", twelve bars typed in and "Ok" re-lay the loop in one undo step; the editor too
opens again where it was left. Screenshots of each step land in the screenshots folder; the checks
read the saved song.

Usage: app_bar_editors_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

find_window, wait_gone = gui.find_window, gui.wait_gone
key_to, window_shot = gui.key_to, gui.window_shot

BAR_H = 35
TS_H = 25
TITLE_BAR = 26
SONG_SECONDS = 30.0


def no_analysis(path):
    tree = ET.parse(path)
    analyzers = tree.getroot().find("Analyzers")
    if analyzers is None:
        analyzers = ET.SubElement(tree.getroot(), "Analyzers")
    for flag in ("computeBeats", "computeChords", "computeSections", "computeKey", "computeTuning"):
        analyzers.set(flag, "0")
    tree.write(path)


def signatures(path):
    root = ET.parse(path).getroot()
    return [(round(float(m.get("startTime", "0")), 2), m.get("markerText")) for ts in root.iter("TimeSigs")
            for m in ts.findall("Marker")]


def beats_text(path):
    root = ET.parse(path).getroot()
    return "".join(ET.tostring(b, encoding="unicode") for b in root.iter("Beats"))


def save(path):
    before = os.path.getmtime(path)
    gui.xdo("key", "ctrl+s")
    deadline = time.time() + 5
    while time.time() < deadline and os.path.getmtime(path) == before:
        time.sleep(0.1)
    time.sleep(0.3)


def moved(window, dx, dy, title):
    """Moves a window by (dx, dy) and answers its new geometry (the program stores it on close)."""
    gui.xdo("windowmove", window[0], window[1] + dx, window[2] + dy)
    time.sleep(0.5)
    return find_window(title, timeout=5)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-bar-editors-")
    try:
        saved = gui.analysed_song_document(home)
        no_analysis(saved)

        s = gui.open_song(home, saved)
        ox, oy = s.origin
        top, lane_left, lane_width = s.top, s.lane_left, s.lane_width

        def x_at(seconds):
            return int(lane_left + seconds * lane_width / SONG_SECONDS)

        # The time-signature lane shows under the bar lane.
        gui.xdo("windowfocus", "--sync", s.window)
        gui.xdo("key", "alt+t")
        time.sleep(1.0)
        ts_y = top + BAR_H + TS_H // 2
        save(saved)
        sigs_before = signatures(saved)

        # A double-click at 11 s (between bar lines) adds a signature and opens its editor.
        gui.xdo("mousemove", x_at(11.0), ts_y)
        time.sleep(0.2)
        gui.double_click()
        editor = find_window("Time Signature")
        if editor is None:
            gui.fail("a double-click in the time-signature lane opened no editor", gui.read_log(home))
        time.sleep(0.5)
        window_shot(editor, "bar_editors_time_signature_new.png")
        # A click on the numerator list gives it the keyboard focus (and opens it; Escape closes
        # it again); Down twice moves the numerator on by two, Return confirms.
        wid, ex, ey, ew, eh = editor
        list_x, list_y = ex + 2 + 10 + 5 + 95 + 30, ey + TITLE_BAR + 10 + 5 + 12
        gui.xdo("mousemove", list_x, list_y)
        gui.xdo("click", "1")
        time.sleep(0.6)
        gui.xdo("key", "Escape")
        time.sleep(0.4)
        key_to(editor, "Down")
        time.sleep(0.2)
        key_to(editor, "Down")
        time.sleep(0.4)
        window_shot(editor, "bar_editors_time_signature_numerator.png")
        key_to(editor, "Return")
        confirmed = wait_gone("Time Signature")
        time.sleep(0.5)
        gui.shot("bar_editors_time_signature_added.png")
        save(saved)
        sigs_added = signatures(saved)

        # The new signature opens again in its editor, moved, then left with Escape.
        gui.xdo("mousemove", x_at(11.0) + 4, ts_y)
        time.sleep(0.2)
        gui.double_click()
        change = find_window("Time Signature", timeout=5)
        if change is None:
            gui.fail("a double-click on the new signature opened no editor", gui.read_log(home))
        time.sleep(0.5)
        window_shot(change, "bar_editors_time_signature_change.png")
        change = moved(change, 40, 30, "Time Signature")
        key_to(change, "Escape")
        change_closed = wait_gone("Time Signature")
        save(saved)
        sigs_after_escape = signatures(saved)

        # Ctrl+Z in the main window takes the addition back in one step.
        gui.xdo("mousemove", ox + 600, top + 400)
        gui.xdo("click", "1")
        time.sleep(0.2)
        gui.xdo("key", "ctrl+z")
        time.sleep(0.8)
        save(saved)
        sigs_undone = signatures(saved)

        # A second addition, cancelled: no signature stays behind; the editor is where it was left.
        gui.xdo("mousemove", x_at(15.0), ts_y)
        time.sleep(0.2)
        gui.double_click()
        again = find_window("Time Signature", timeout=5)
        if again is None:
            gui.fail("a second double-click opened no editor", gui.read_log(home))
        time.sleep(0.5)
        key_to(again, "Escape")
        cancelled = wait_gone("Time Signature")
        time.sleep(0.5)
        save(saved)
        sigs_cancelled = signatures(saved)
        beats_before_loop = beats_text(saved)

        # A drag in the bar lane's upper band from 4 s to 12 s makes the loop.
        band_y = top + 5
        gui.xdo("mousemove", x_at(4.1), band_y)
        gui.xdo("mousedown", "1")
        for step in range(1, 9):
            gui.xdo("mousemove", x_at(4.1 + step * (11.9 - 4.1) / 8), band_y)
            time.sleep(0.05)
        gui.xdo("mouseup", "1")
        time.sleep(0.8)
        gui.shot("bar_editors_loop.png")

        # The bar lane made the active lane by a click, its header's menu: from the bottom, Up
        # passes "Edit as fixed bpm" and "Edit bar times" to "Modify bars in loop region".
        def open_loop_editor():
            gui.xdo("mousemove", x_at(20.0), top + BAR_H - 8)
            gui.xdo("click", "1")
            time.sleep(0.3)
            gui.xdo("mousemove", ox + 40, top + BAR_H // 2)
            time.sleep(0.2)
            gui.xdo("click", "3")
            time.sleep(0.8)
            gui.shot("bar_editors_bar_header_menu.png")
            for _ in range(3):
                gui.xdo("key", "Up")
                time.sleep(0.1)
            gui.xdo("key", "Return")
            return find_window("Modify Bars in Region", timeout=5)

        loop_editor = open_loop_editor()
        if loop_editor is None:
            gui.fail("the bar header's menu opened no loop-region bar editor", gui.read_log(home))
        time.sleep(0.5)
        window_shot(loop_editor, "bar_editors_loop_editor.png")
        wid, ex, ey, ew, eh = loop_editor
        # Inside the content (2 px border, title bar above): the bar count box at (159, 15) in a
        # 60 x 24 slider, "Ok" at (95..165, 85..115).
        cx, cy = ex + 2, ey + TITLE_BAR
        gui.xdo("mousemove", cx + 159 + 15, cy + 15 + 12)
        gui.xdo("click", "1")
        time.sleep(0.3)
        key_to(loop_editor, "ctrl+a")
        gui.xdo("type", "--delay", "60", "12")
        key_to(loop_editor, "Return")
        time.sleep(0.4)
        window_shot(loop_editor, "bar_editors_loop_editor_twelve.png")
        gui.xdo("mousemove", cx + 130, cy + 100)
        gui.xdo("click", "1")
        ok_closed = wait_gone("Modify Bars in Region")
        time.sleep(0.5)
        gui.shot("bar_editors_loop_relaid.png")
        save(saved)
        beats_relaid = beats_text(saved)

        gui.xdo("mousemove", ox + 600, top + 400)
        gui.xdo("click", "1")
        time.sleep(0.2)
        gui.xdo("key", "ctrl+z")
        time.sleep(0.8)
        save(saved)
        beats_undone = beats_text(saved)

        # Opened again, moved and closed with Escape, it comes back where it was left.
        second = open_loop_editor()
        if second is None:
            gui.fail("the loop-region bar editor did not open again", gui.read_log(home))
        time.sleep(0.5)
        loop_same_place = second[1:3] == loop_editor[1:3]
        second = moved(second, -50, 40, "Modify Bars in Region")
        key_to(second, "Escape")
        loop_escaped = wait_gone("Modify Bars in Region")
        third = open_loop_editor()
        loop_moved_kept = third is not None and third[1:3] == second[1:3]
        if third is not None:
            key_to(third, "Escape")
            wait_gone("Modify Bars in Region")

        # The time-signature editor comes back where it was moved to.
        gui.xdo("mousemove", x_at(15.0), ts_y)
        time.sleep(0.2)
        gui.double_click()
        last = find_window("Time Signature", timeout=5)
        ts_moved_kept = last is not None and last[1:3] == change[1:3]
        if last is not None:
            key_to(last, "Escape")
            wait_gone("Time Signature")

        s.quit()
        log = gui.read_log(home)
        new = [sig for sig in sigs_added if sig not in sigs_before]
        numerator, denominator = sigs_before[0][1].split("/") if "/" in sigs_before[0][1] else (sigs_before[0][1], "4")
        wanted = "%d/%s" % (int(numerator) + 2, denominator)
        if not confirmed:
            gui.fail("Return did not close the time-signature editor", log)
        if len(new) != 1 or new[0][1] != wanted or abs(new[0][0] - 11.0) > 1.05:
            gui.fail("the confirmed signature is not one %s near 11 s: %s -> %s" % (wanted, sigs_before, sigs_added), log)
        if not change_closed or sigs_after_escape != sigs_added:
            gui.fail("Escape on an existing signature changed the song: %s" % sigs_after_escape, log)
        if sigs_undone != sigs_before:
            gui.fail("Ctrl+Z did not take the addition back in one step: %s" % sigs_undone, log)
        if not cancelled or sigs_cancelled != sigs_before:
            gui.fail("a cancelled addition left a signature behind: %s" % sigs_cancelled, log)
        if not ok_closed:
            gui.fail("Ok did not close the loop-region bar editor", log)
        if beats_relaid == beats_before_loop:
            gui.fail("the loop-region bar editor changed no bars", log)
        if beats_undone != beats_before_loop:
            gui.fail("Ctrl+Z did not restore the bars in one step", log)
        if not loop_same_place:
            gui.fail("the loop-region bar editor did not open where it was (%s, %s)" % (loop_editor[1:3], second[1:3]), log)
        if not loop_escaped or not loop_moved_kept:
            gui.fail("the moved loop-region bar editor did not open where it was left", log)
        if not ts_moved_kept:
            gui.fail("the moved time-signature editor did not open where it was left (%s, %s)"
                     % (change[1:3], last[1:3] if last else None), log)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
