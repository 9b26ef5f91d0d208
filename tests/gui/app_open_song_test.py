#!/usr/bin/python3
"""Opens a generated song from the command line in the real program and checks that its song
document is placed in the song folder, its audio loads, its waveform is drawn and Ctrl+S saves
it. In the same run it works the workspace from the window: zoom-to-fit and zoom in by key, a loop
drawn by dragging in the waveform, scrolling by the scrollbar and by the
wheel, a click moving the playhead, playback moving the playhead (through a silent ALSA device);
then it opens the song again under two more colour themes. Every step leaves a screenshot in the
screenshots folder beside the first one.

Usage: app_open_song_test.py PATH_TO_LYROVANT SCREENSHOT.png
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (BAR_LANE, HEADER_COLUMN, SCREENSHOT, SHOTS, WORK_AREA_BOTTOM,  # noqa: E402
                         WORK_AREA_TOP, Session, click_song, crop_stat, fail, mean_colour, read_log, save_song,
                         shot, shot_when_changed, xdo)


def set_theme(home, theme):
    path = os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")
    tree = ET.parse(path)
    for value in tree.getroot().iter("VALUE"):
        if value.get("name") == "AppSettings":
            for child in value:
                child.set("ThemeFilename", theme + ".theme")
    tree.write(path)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-song-")
    try:
        song = click_song(home)

        s = Session(home, song)
        s.wait_loaded()
        log = read_log(home)
        if "Created Song file: " not in log:
            s.p.kill()
            fail("no song document was created for the audio file", log)

        # The window with its menus, the song shown whole (zoom to fit).
        shot(os.path.basename(SCREENSHOT))
        fit = shot("workspace_zoom_fit.png")
        ox, oy = s.origin
        work_top = oy + WORK_AREA_TOP
        viewer = "900x260+%d+%d" % (ox + HEADER_COLUMN + 20, work_top + BAR_LANE + 40)
        bar_lane = "1000x%d+%d+%d" % (BAR_LANE - 2, ox + HEADER_COLUMN, work_top + 2)
        subprocess.run(["convert", fit, "-crop", "1100x60+%d+%d" % (ox + HEADER_COLUMN - 5, work_top - 5), "+repage",
                        os.path.join(SHOTS, "workspace_bar_lane.png")], check=True)

        # Zoom in by key: the clicks spread out.
        xdo("key", "Up")
        xdo("key", "Up")
        zoomed, zoom_change = shot_when_changed(fit, "workspace_zoomed_in.png", viewer, 0.01)

        # Dragging the scrollbar's thumb scrolls the zoomed view.
        bar_y = oy + WORK_AREA_BOTTOM - 1 - 7
        xdo("mousemove", ox + 650, bar_y)
        time.sleep(0.2)
        xdo("mousedown", "1")
        for dx in range(0, 161, 20):
            xdo("mousemove", ox + 650 + dx, bar_y)
            time.sleep(0.05)
        xdo("mouseup", "1")
        scrolled, scroll_change = shot_when_changed(zoomed, "workspace_scrolled.png", bar_lane, 0.005)

        # The wheel over the viewer scrolls it (the default wheel action). Back towards the start:
        # the drag may have taken the view to the song's end (the zoom by key centres on where the
        # mouse last stood over the view), and past the end the wheel has nowhere to go.
        xdo("mousemove", ox + 650, work_top + 300)
        time.sleep(0.2)
        xdo("click", "4")
        wheeled, wheel_change = shot_when_changed(scrolled, "workspace_wheel_scroll.png", bar_lane, 0.005)

        # Back to the whole song: zoom out by key until it stops changing.
        for _ in range(4):
            xdo("key", "Down")
        time.sleep(0.6)

        # A click in the viewer moves the playhead there.
        click_x = ox + HEADER_COLUMN + 250
        before_click = shot("workspace_before_click.png")
        xdo("mousemove", click_x, work_top + 250)
        time.sleep(0.2)
        xdo("click", "1")
        clicked, click_change = shot_when_changed(before_click, "workspace_click_moves_playhead.png",
                                                  "12x300+%d+%d" % (click_x - 6, work_top + 100), 0.01)

        # A loop drawn by dragging in the waveform's lower quarter (the viewer runs from below the
        # bar lane to the scrollbar strip, 14 px above the work area's bottom).
        y = oy + WORK_AREA_BOTTOM - 1 - 14 - 40
        x0, x1 = ox + HEADER_COLUMN + 300, ox + HEADER_COLUMN + 600
        before_loop = shot("workspace_before_loop.png")
        xdo("mousemove", x0, y)
        time.sleep(0.2)
        xdo("mousedown", "1")
        for x in range(x0, x1 + 1, 30):
            xdo("mousemove", x, y)
            time.sleep(0.05)
        xdo("mouseup", "1")
        outside = "150x200+%d+%d" % (ox + HEADER_COLUMN + 60, work_top + BAR_LANE + 60)
        looped, loop_change = shot_when_changed(before_loop, "workspace_loop.png", outside, 0.005)

        # Playback: the playhead moves between two looks.
        xdo("mousemove", ox + 600, oy + 70)  # rest the pointer on the empty control bar strip
        xdo("key", "space")
        time.sleep(0.7)
        playing_a = shot("workspace_playing_1.png")
        time.sleep(0.35)
        playing_b, play_change = shot_when_changed(playing_a, "workspace_playing_2.png",
                                                   "1050x500+%d+%d" % (ox + HEADER_COLUMN, work_top), 1e-9)
        xdo("key", "space")
        time.sleep(0.3)

        # A click in the bar lane makes it the active lane; quitting with it active must stay clean.
        xdo("mousemove", ox + HEADER_COLUMN + 400, work_top + BAR_LANE - 8)
        time.sleep(0.2)
        xdo("click", "1")
        time.sleep(0.3)

        # The sections come after the beats, without being asked for; the song is saved once they
        # are in.
        deadline = time.time() + 60
        while time.time() < deadline and "Sections analysed: " not in read_log(home):
            time.sleep(0.2)

        # Ctrl+S saves the new song into its song folder.
        saved = save_song(home)
        s.quit()
        log = read_log(home)

        # The waveform of the clicks fills the workspace; a window without it stays dark.
        waveform = crop_stat(SCREENSHOT, "1000x500+140+150")
        if waveform < 0.12:
            fail("no waveform drawn (mean brightness %.3f)" % waveform, log)
        if crop_stat(fit, "600x20+%d+%d" % (ox + 2, oy + 2), "standard_deviation") < 0.02:
            fail("the window shows no menu bar", log)
        if crop_stat(fit, bar_lane, "standard_deviation") < 0.02:
            fail("the bar lane shows no bar numbers or lines", log)
        if zoom_change < 0.01:
            fail("zooming in changed nothing in the viewer (%.4f)" % zoom_change, log)
        if scroll_change < 0.005:
            fail("dragging the scrollbar did not scroll the view (%.4f)" % scroll_change, log)
        if wheel_change < 0.005:
            fail("the wheel did not scroll the view (%.4f)" % wheel_change, log)
        if click_change < 0.01:
            fail("a click in the viewer did not move the playhead (%.4f)" % click_change, log)
        if loop_change < 0.005:
            fail("dragging a range drew no loop (%.4f)" % loop_change, log)
        if play_change <= 0.0:
            fail("the playhead did not move during playback", log)
        # A new song is written only when the user saves it; its place is decided at once.
        expected = os.path.join(home, "Documents/Lyrovant/Songs/music/clicks.song")
        if "Created Song file: '%s'" % expected not in log:
            fail("the new song's document is not placed in the song folder", log)
        if not os.path.exists(saved):
            fail("Ctrl+S did not write the song file " + saved, log)
        text = open(saved, errors="replace").read()
        if "<SongData" not in text or song not in text:
            fail("the saved song file does not name its audio:\n" + text[:500], log)
        if "Sections analysed: " not in log or "<Hierarchy" not in text or "<Level " not in text:
            fail("the new song got no section hierarchy:\n" + text[:1500], log)

        # Two more themes: the same song, another look.
        colours = {"Orange Crush": mean_colour(fit, "%dx300+%d+%d" % (HEADER_COLUMN - 2, ox + 1, work_top + 40))}
        for theme in ("A Whiter Shade of Pale", "Black and Blue"):
            set_theme(home, theme)
            t = Session(home, song)
            t.wait_loaded()
            path = shot("workspace_theme_%s.png" % theme.replace(" ", "_"))
            tx, ty = t.origin
            colours[theme] = mean_colour(path, "%dx300+%d+%d" % (HEADER_COLUMN - 2, tx + 1, ty + WORK_AREA_TOP + 40))
            t.quit()
        if len(set(colours.values())) < 3:
            fail("the three themes look alike: %s" % colours, read_log(home))
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
