#!/usr/bin/python3
"""Runs the real program where no audio device can open (an ALSA configuration without devices)
and checks that it says so where the user looks: after the "Audio Error" alert, the control bar
shows a notice in the readout's place, the play button shows play (not pause), Space opens the
audio settings with the reason, and a click on the notice opens them too. A later start with
the silent device that does not play the song gives the stopped play button to compare with.
Screenshots land in the folder.

Usage: app_no_audio_device_test.py PATH_TO_LYROVANT SCREENSHOT_DIR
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

fail, read_log, difference, shot, xdo = gui.fail, gui.read_log, gui.difference, gui.shot, gui.xdo
find_window, wait_gone, key_to = gui.find_window, gui.wait_gone, gui.key_to
MENU, TOOLBAR = gui.MENU, gui.TOOLBAR


def play_button(s):
    """The left toolbar's first items (save, play, play from last and part of the count-in, which
    is dimmed until the song's beats are known), as the control bar test measures them."""
    return "%dx%d+%d+%d" % (TOOLBAR * 3, TOOLBAR, s.ox, s.oy + MENU + 17)


def set_start_playing(home, on):
    """Whether a loaded song starts playing (General settings), in the settings file."""
    path = os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")
    tree = ET.parse(path)
    found = [value for value in tree.getroot().iter("VALUE") if value.get("name") == "AppSettings" and len(value)]
    if not found:
        fail("the settings file holds no application settings", open(path, errors="replace").read())
    found[0][0].set("OnAudioSongLoadedStartPlaying", "1" if on else "0")
    tree.write(path)


def painted(path):
    """Whether a screenshot cropped to a window shows more than one colour: the window exists
    before it is painted, and a key sent to it then is lost."""
    out = subprocess.run(["convert", path, "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"],
                         capture_output=True, text=True, check=True)
    return float(out.stdout.strip()) > 0.02


class RunningSession(gui.ControlBarSession):
    """A program already started: the control bar's measures read from its main window."""

    def __init__(self, home, p):
        self.home, self.p = home, p
        found = gui.main_window()
        if not found:
            fail("no main window", read_log(home))
        self.window, self.ox, self.oy, self.w, self.h = found
        self.side = max(100, (self.w - 270) // 2)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-nodevice-")
    try:
        song = gui.click_song(home)

        # No device at all: ALSA reads a configuration that defines none.
        os.remove(os.path.join(home, ".asoundrc"))
        config = os.path.join(home, "no-devices.conf")
        with open(config, "w") as f:
            f.write("# no sound devices\n")
        p = gui.start(home, song, ALSA_CONFIG_PATH=config)
        if not gui.wait_log(home, p, "Audio file finished loading"):
            fail("the song did not load", read_log(home))
        alert = find_window("Audio Error", timeout=60)
        if alert is None:
            fail("no \"Audio Error\" alert without a device", read_log(home))
        _, shown = gui.window_shot_until("Audio Error", "no_device_alert.png", painted)
        if not shown:
            fail("the \"Audio Error\" alert was never painted", read_log(home))
        key_to(alert, "Return")
        # Closing the alert opens the audio settings; close them to see the window as left.
        settings = find_window("Audio Settings", timeout=15)
        if settings is None:
            fail("closing the alert did not open the audio settings", read_log(home))
        key_to(settings, "Escape")
        if not wait_gone("Audio Settings"):
            fail("the audio settings did not close", read_log(home))
        gui.close_start_up_tip(home)

        # Compared below with the reference, which shows the song analysed: its beats light the
        # count-in button.
        if not gui.wait_log(home, p, "Sections analysed: ", timeout=90):
            fail("the song was not analysed without a device", read_log(home))
        t = RunningSession(home, p)
        t.wait_bar_still()
        no_device = shot("nd_no_device_full.png")
        gui.crop_shot(no_device, t.bar(), "no_device_control_bar.png")

        # Space says why nothing plays: the audio settings open with the reason as their title.
        t.key("space")
        reason = find_window("Audio device was lost - Please reconnect", timeout=10)
        if reason is None:
            fail("Space without a device opened nothing", read_log(home))
        gui.window_shot(reason, "no_device_space_opens_settings.png")
        key_to(reason, "Escape")
        if not wait_gone("Audio device was lost - Please reconnect"):
            fail("the audio settings did not close", read_log(home))

        # A click on the notice opens the audio settings.
        xdo("mousemove", t.ox + t.w // 2, t.oy + MENU + 40)
        time.sleep(0.3)
        xdo("click", "1")
        settings = find_window("Audio Settings", timeout=10)
        if settings is None:
            fail("a click on the notice opened no audio settings", read_log(home))
        key_to(settings, "Escape")
        wait_gone("Audio Settings")
        t.quit()
        no_device_log = read_log(home)

        # The reference: the silent device, in a start that does not play the song, so that the
        # button can only show play. (The song played to its end instead could look still while
        # it plays on a busy machine.)
        set_start_playing(home, False)
        gui.silence_audio(home)
        s = gui.ControlBarSession(home, song)
        s.wait_loaded()
        stopped = shot("nd_stopped_full.png")
        gui.crop_shot(stopped, s.bar(), "no_device_reference_bar.png")
        s.quit()

        # The play button shows play as when stopped with a device, not pause.
        change = difference(stopped, no_device, play_button(t))
        if change > 0.005:
            fail("the play button shows pause without a device (difference %.4f)" % change, no_device_log)
        # The notice takes the readout's place.
        readout_change = difference(stopped, no_device, t.readout())
        print("readout difference %.4f, play button difference %.4f" % (readout_change, change))
        if readout_change < 0.02:
            fail("the readout looks as with a device: nothing says that none is open", no_device_log)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
