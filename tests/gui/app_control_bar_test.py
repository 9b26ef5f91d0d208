#!/usr/bin/python3
"""Runs the real program with a generated song and works the control bar: the readout in BAR and
TIME mode, a speed other than 1, the play button and the live meter while playing, the K (count-in)
and M (metronome) keys, the count-in box and Space during it starting playback at once, the
meters switched off from the volume slider's menu staying off after a restart, and the bottom
panel: Ctrl+Shift+M and F5 switching its tabs, the metronome's options from the Tools tab, Alt+B
hiding and showing it. Screenshots of each step land in the screenshot folder.

Usage: app_control_bar_test.py PATH_TO_LYROVANT SCREENSHOT_DIR
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gui_support as gui  # noqa: E402

fail, read_log, difference, click_song = gui.fail, gui.read_log, gui.difference, gui.click_song
find_window = gui.find_window
shot, shot_until, xdo = gui.shot, gui.shot_until, gui.xdo
MENU, BAR_HEIGHT, TOOLBAR = gui.MENU, gui.BAR_HEIGHT, gui.TOOLBAR
crop, Session, settings_text = gui.crop_shot, gui.ControlBarSession, gui.settings_text


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-bar-")
    try:
        song = click_song(home)

        s = Session(home, song)
        s.wait_loaded()
        log = lambda: read_log(home)

        # The readout in BAR mode (the default), then TIME mode from its button.
        bar_mode = shot("cb_bar_mode_full.png")
        crop(bar_mode, s.bar(), "control_bar_bar_mode.png")
        xdo("mousemove", s.ox + s.side + 15, s.oy + MENU + 5 + 9)
        time.sleep(0.2)
        xdo("click", "1")
        time_mode, ok = shot_until("cb_time_mode_full.png", lambda p: difference(bar_mode, p, s.readout()) > 0.01)
        crop(time_mode, s.bar(), "control_bar_time_mode.png")
        if not ok:
            fail("the TIME button did not change the readout", log())

        # Speed 0.75 by key: the tempo shows 90 in the playhead colour.
        xdo("mousemove", s.ox + s.w // 2, s.oy + s.h - 60)
        s.key("2")
        speed, ok = shot_until("cb_speed_full.png", lambda p: difference(time_mode, p, s.readout()) > 0.002)
        crop(speed, s.bar(), "control_bar_speed_075.png")
        if not ok:
            fail("speed 0.75 did not show in the readout", log())
        s.key("1")
        time.sleep(0.5)

        # K switches the count-in on: its button lights.
        before_k = shot("cb_before_k.png")
        s.key("k")
        count_in_on, ok = shot_until("cb_count_in_on.png", lambda p: difference(before_k, p, s.left_toolbar()) > 0.0005)
        crop(count_in_on, s.bar(), "control_bar_count_in_on.png")
        if not ok:
            fail("the K key did not light the count-in button", log())

        # M switches the metronome on: saved with the song. The count-in below counts in only once
        # every analysis of the new song is done; the saved song tells when (its "Analyzers" flags).
        s.key("m")
        time.sleep(0.5)
        saved = os.path.join(home, "Documents/Lyrovant/Songs/music/clicks.lvsong/clicks.song")
        flags = ("computeBeats", "computeChords", "computeSections", "computeKey")
        analysed = lambda text: all(re.search(r'%s="(0|false)"' % f, text) for f in flags)
        text = ""
        deadline = time.time() + 90
        while time.time() < deadline:
            s.key("ctrl+s")
            time.sleep(0.5)
            text = open(saved, errors="replace").read() if os.path.exists(saved) else ""
            if 'MetronomeEnabled="1"' in text and analysed(text):
                break
        if 'MetronomeEnabled="1"' not in text:
            fail("the M key did not switch the metronome on", log())
        if not analysed(text):
            fail("the song's analyses did not finish", log())
        s.key("m")
        time.sleep(0.3)

        # Play with the count-in at speed 0.1: the clicks come at once on the silent device, then the
        # count-in waits one click (about 5 s) before playback. Space during it starts at once.
        # The key pad's 1 is "1" only with Num Lock on (without it the key is End). At speed 1 the
        # count-in would be over before a screenshot could catch its box.
        before_speed = shot("cb_before_speed_01.png")
        s.key("Num_Lock")
        s.key("KP_1")
        s.key("Num_Lock")
        stopped, ok = shot_until("cb_stopped.png", lambda p: difference(before_speed, p, s.readout()) > 0.002)
        if not ok:
            fail("speed 0.1 did not show in the readout", log())
        time.sleep(0.5)
        stopped = shot("cb_stopped.png")
        # The program logs the count-in's start and its end with what ended it: the test waits
        # for those lines rather than timing the screen, which a loaded machine slows by seconds.
        ended = lambda: [line for line in log().splitlines() if "Count-in ended" in line]
        s.key("space")
        if not gui.wait_log(home, s.p, "Count-in: ", timeout=60):
            fail("Space with the count-in on started no count-in", log())
        shows_box = lambda p: difference(stopped, p, s.centre()) > 0.05
        box, _ = shot_until("count_in_box.png", lambda p: shows_box(p) or ended(), timeout=60)
        if not shows_box(box):
            fail("no count-in box appeared", log())
        if ended():
            fail("the count-in ended by itself before the test could press Space (%s)" % ended()[0], log())
        s.key("space")
        if not gui.wait_log(home, s.p, "Count-in ended", timeout=60):
            fail("the count-in did not end after Space", log())
        if "Count-in ended by the Space key" not in ended()[0]:
            fail("Space during the count-in did not start playback at once: %s" % ended()[0], log())
        _, ok = shot_until("cb_count_in_gone.png", lambda p: difference(box, p, s.centre()) > 0.05, timeout=30)
        if not ok:
            fail("the count-in box stayed after Space ended the count-in", log())

        # Playing: the play button shows pause and the meter moves.
        playing, ok = shot_until("cb_playing_full.png", lambda p: difference(stopped, p, s.left_toolbar()) > 0.0005
                                 and difference(stopped, p, s.right_toolbar()) > 0.0005, timeout=5)
        crop(playing, s.bar(), "control_bar_playing.png")
        if not ok:
            # The song may already have run to its end on the fast silent device: play once more.
            s.key("space")
            playing, ok = shot_until("cb_playing_full.png", lambda p: difference(stopped, p, s.left_toolbar()) > 0.0005,
                                     timeout=5)
            crop(playing, s.bar(), "control_bar_playing.png")
        if not ok:
            fail("the play button did not change while playing", log())
        # Stopped again (at the song's end, or by one Space): the play button is back.
        play_button = "%dx%d+%d+%d" % (TOOLBAR * 3, TOOLBAR, s.ox, s.oy + MENU + 17)
        is_stopped = lambda p: difference(stopped, p, play_button) < 0.002
        _, ok = shot_until("cb_after_play.png", is_stopped, timeout=3)
        if not ok:
            s.key("space")
            _, ok = shot_until("cb_after_play.png", is_stopped, timeout=20)
        if not ok:
            fail("the play button did not return after playback", log())

        # The meters off from the volume slider's right-click menu (Down, Return picks its one
        # item); the choice survives a restart. The slider fills the middle of the right
        # toolbar's last third at the default window width.
        meters_on = shot("cb_meters_on.png")
        right = s.ox + s.w - s.side

        def visible_windows():
            return set(gui.search_windows("--onlyvisible", "--pid", s.p.pid, "--name", ""))

        for x in range(right + s.side * 60 // 100, right + s.side * 78 // 100, 12):
            before = visible_windows()
            xdo("mousemove", x, s.oy + MENU + BAR_HEIGHT // 2 - 6)
            time.sleep(0.2)
            xdo("click", "3")
            deadline = time.time() + 2
            while time.time() < deadline and not (visible_windows() - before):
                time.sleep(0.1)
            if visible_windows() - before:
                # The menu is up: pick its one item, then give the settings time to be written.
                xdo("key", "Down")
                xdo("key", "Return")
                deadline = time.time() + 10
                while time.time() < deadline and 'CB.MasterVolumeMetersEnabled="0"' not in settings_text(home):
                    time.sleep(0.2)
                break
        s.quit()
        if 'CB.MasterVolumeMetersEnabled="0"' not in settings_text(home):
            fail("switching the meters off was not stored", read_log(home))

        t = Session(home, song)
        t.wait_loaded()
        meters_off = shot("cb_meters_off.png")
        crop(meters_off, t.bar(), "control_bar_meters_off.png")

        # The bottom panel's Tools tab: Ctrl+Shift+M shows the Mixer/Stems tab in its place, F5
        # brings the Tools tab back (speed and pitch, loop control, metronome).
        tools_before = shot("cb_tools_before.png")
        t.key("ctrl+shift+m")
        stems_tab, ok = shot_until("cb_stems_tab_full.png",
                                   lambda p: difference(tools_before, p, t.bottom_panel()) > 0.005)
        crop(stems_tab, t.bottom_panel(), "bottom_panel_stems_tab.png")
        if not ok:
            fail("Ctrl+Shift+M did not show the Mixer/Stems tab", read_log(home))
        t.key("F5")
        tools_shot, ok = shot_until("cb_tools_full.png", lambda p: difference(stems_tab, p, t.bottom_panel()) > 0.005
                                    and difference(tools_before, p, t.bottom_panel()) < 0.002)
        crop(tools_shot, t.bottom_panel(), "bottom_panel_tools_tab.png")
        if not ok:
            fail("F5 did not bring the Tools tab back", read_log(home))
        # The row (speed 290, loop control 210, phrase trainer 220, metronome 180, volumes 135, 30
        # pixels apart) is centred in the page; the metronome's "Options..." button is 90 pixels in
        # and 202 down.
        px, py, pw = t.tools_page()
        row_x = px + round((pw - 1035 - 120) / 2)
        xdo("mousemove", row_x + 290 + 30 + 210 + 30 + 220 + 30 + 90, py + 202)
        time.sleep(0.2)
        xdo("click", "1")
        options = find_window("Metronome Options")
        if options is None:
            fail("the metronome panel's Options... button opened no window", read_log(home))
        time.sleep(0.5)
        options_shot = shot("cb_metronome_options_full.png")
        crop(options_shot, "%dx%d+%d+%d" % (options[3], options[4], options[1], options[2]), "metronome_options_window.png")
        xdo("windowfocus", "--sync", options[0])
        xdo("key", "Escape")
        gui.wait_gone("Metronome Options", timeout=3)

        # Alt+B hides the bottom panel and shows it again.
        panel_shown = shot("cb_panel_shown.png")
        t.key("alt+b")
        hidden, ok = shot_until("cb_panel_hidden.png", lambda p: difference(panel_shown, p, t.bottom_panel()) > 0.005)
        if not ok:
            fail("Alt+B did not hide the bottom panel", read_log(home))
        t.key("alt+b")
        _, ok = shot_until("cb_panel_back.png", lambda p: difference(panel_shown, p, t.bottom_panel()) < 0.002)
        if not ok:
            fail("Alt+B did not bring the bottom panel back", read_log(home))
        t.quit()
        if 'CB.MasterVolumeMetersEnabled="0"' not in settings_text(home):
            fail("the meters came back on after a restart", read_log(home))
        if difference(meters_on, meters_off, t.right_toolbar()) < 0.001:
            fail("the meters still show after the restart", read_log(home))
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
