#!/usr/bin/python3
"""Works the Tools tab's trainers in the real program on a generated click song (120 BPM, key G):
a drag in the bar lane makes a loop; the phrase trainer's power button switches it on and sets the
song's speed to the start tempo; "Next Tempo" steps it at once; playing the loop lets every pass
step the tempo until the end tempo has been played, when playback stops at the loop's end. The key
trainer's "setup" opens "Key Trainer Settings", where a sequence with a text that is no key name
is refused with the "Invalid Key Entered" warning. The key trainer ("Key repeats" 1, circle of
fifths) is then switched on after +2 semitones in the pitch panel: its keys still start at the
song's key G, untransposed; three presses of "Next Key" step it to E (-3 semitones) although each
key it applies transposes the shown key; playing the loop steps it pass by pass through the rest of
the sequence until playback stops at the loop's end; switching it off brings the +2 back. A second
start at the bottom-panel scale 1.5 shows the Tools tab again with the phrase trainer on. Every
step leaves a screenshot.

Usage: app_trainers_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

W, H = 1200, 760
SONG_SECONDS = 30
ROW = 290 + 210 + 220 + 180 + 135 + 4 * 30  # the Tools row: speed, loop, phrase trainer, metronome, volumes


def saved_values(path):
    """(speed, phrase trainer on, its start and end BPM) from a saved song document."""
    root = ET.parse(path).getroot()
    dsp = root.find("DspData")
    trainers = root.find("Trainers")
    speed = float(dsp.get("speed", "1")) if dsp is not None else 1.0
    if trainers is None:
        return speed, False, 0.0, 0.0
    return (speed, trainers.get("PhraseTrainerEnabled") in ("1", "true"), float(trainers.get("PhraseStartBpm", "0")),
            float(trainers.get("PhraseEndBpm", "0")))


def key_trainer_values(path):
    """(semitones, key trainer on, its key sequence) from a saved song document."""
    root = ET.parse(path).getroot()
    dsp = root.find("DspData")
    key = root.find("KeyTrainer")
    semitones = int(dsp.get("tuning_semitones", "0")) if dsp is not None else 0
    if key is None:
        return semitones, False, ""
    return semitones, key.get("KeyTrainerEnabled") in ("1", "true"), key.get("KeyTrainerSequence", "")


def save(s, home, path):
    before = os.path.getmtime(path)
    gui.xdo("windowfocus", "--sync", s.window)
    gui.xdo("key", "ctrl+s")
    deadline = time.time() + 10
    while time.time() < deadline and os.path.getmtime(path) == before:
        time.sleep(0.1)
    time.sleep(0.3)
    return saved_values(path)


def click(x, y):
    gui.xdo("mousemove", x, y)
    time.sleep(0.2)
    gui.xdo("click", "1")


def replace_text(x, y, text, commit):
    """Clicks an editable text, selects all of it and types text, then presses commit."""
    click(x, y)
    time.sleep(0.3)
    gui.xdo("key", "ctrl+a")
    gui.xdo("type", text)
    gui.xdo("key", commit)


def set_bottom_panel_scale(home, scale):
    path = os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")
    root = ET.parse(path).getroot()
    for value in root.iter("VALUE"):
        if value.get("name") == "AppSettings" and len(value):
            value[0].set("BottomPanelScaleFactor", str(scale))
    ET.ElementTree(root).write(path)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-trainers-")
    try:
        saved = gui.analysed_song_document(home)
        gui.write_song_document(saved, [(0, 30, "G")], gui.SECTIONS, key="G")

        s = gui.open_song(home, saved)
        ox, oy = s.origin
        page_x, page_y, page_w = ox + 5, oy + H - gui.BOTTOM_PANEL + gui.TAB_BAR + 5, W - 10
        row_x = page_x + (page_w - ROW) // 2
        phrase_x = row_x + 290 + 30 + 210 + 30
        tools = "%dx%d+%d+%d" % (W, gui.BOTTOM_PANEL, ox, oy + H - gui.BOTTOM_PANEL)
        gui.xdo("windowfocus", "--sync", s.window)
        gui.xdo("key", "F5")  # the Tools tab

        # A drag in the bar lane's upper band from 4 s to 6 s makes the loop and switches looping on.
        def x_at(seconds):
            return int(s.lane_left + seconds * s.lane_width / SONG_SECONDS)

        gui.xdo("mousemove", x_at(4.1), s.top + 5)
        gui.xdo("mousedown", "1")
        for step in range(1, 9):
            gui.xdo("mousemove", x_at(4.1 + step * (5.9 - 4.1) / 8), s.top + 5)
            time.sleep(0.05)
        gui.xdo("mouseup", "1")
        time.sleep(0.8)
        looped = gui.shot("trainers_looped.png")
        gui.crop_shot(looped, tools, "trainers_tools_looped.png")

        # The phrase trainer's power button (16 px, 4 px inside the panel's top right corner).
        click(phrase_x + 208, page_y + 12)
        time.sleep(0.8)
        on = gui.shot("trainers_phrase_on.png")
        gui.crop_shot(on, tools, "trainers_tools_phrase_on.png")
        speed_on, enabled, start_bpm, end_bpm = save(s, home, saved)
        if not enabled:
            gui.fail("the power button did not switch the phrase trainer on", gui.read_log(home))
        if abs(speed_on - start_bpm / 120.0) > 0.01:
            gui.fail("the trainer's start tempo %.1f did not set the speed (%.3f)" % (start_bpm, speed_on), gui.read_log(home))

        # "Next Tempo" steps at once.
        click(phrase_x + 160, page_y + 124)
        time.sleep(0.8)
        speed_next, _, _, _ = save(s, home, saved)
        gui.crop_shot(gui.shot("trainers_next_tempo.png"), tools, "trainers_tools_next_tempo.png")
        if not speed_next > speed_on + 0.01:
            gui.fail("Next Tempo did not raise the speed (%.3f -> %.3f)" % (speed_on, speed_next), gui.read_log(home))

        # One pass at each tempo: a click in "Repeat at tempo", 1 and Return.
        replace_text(phrase_x + 137, page_y + 104, "1", "Return")
        time.sleep(0.5)

        # Play: each pass of the loop steps the tempo; after the end tempo playback stops.
        gui.xdo("windowfocus", "--sync", s.window)
        gui.xdo("key", "space")
        time.sleep(0.4)
        running = gui.shot("trainers_running.png")
        gui.crop_shot(running, tools, "trainers_tools_running_scale1.png")
        # Eleven passes of two seconds from 60 % to 100 % of the tempo: about half a minute.
        gui.wait_until_still("%dx%d+%d+%d" % (W, H, ox, oy), timeout=180)
        finished = gui.shot("trainers_finished.png")
        gui.crop_shot(finished, "%dx%d+%d+%d" % (W, 200, ox, oy + gui.WORK_AREA_TOP - 40), "trainers_loop_finished.png")
        speed_end, _, _, end_bpm = save(s, home, saved)
        if abs(speed_end - end_bpm / 120.0) > 0.01 or not speed_end > speed_next:
            gui.fail("the passes did not step the tempo to the end (%.3f, end %.1f BPM)" % (speed_end, end_bpm),
                     gui.read_log(home))

        # The key trainer's "setup": a sequence with a text that is no key name is refused.
        click(phrase_x + 196, page_y + 147 + 37)
        dialog = gui.find_window("Key Trainer Settings")
        if dialog is None:
            gui.fail("setup opened no Key Trainer Settings dialog", gui.read_log(home))
        time.sleep(0.6)
        gui.window_shot(dialog, "trainers_key_dialog.png")
        _, dx, dy, _, _ = dialog
        replace_text(dx + 1 + 10 + 120 + 100, dy + 1 + 26 + 10 + 22, "D X", "Tab")
        time.sleep(0.2)
        gui.key_to(dialog, "Return")
        alert = gui.find_window("Invalid Key Entered", timeout=5)
        if alert is None:
            gui.xdo("key", "Return")
            alert = gui.find_window("Invalid Key Entered", timeout=5)
        if alert is None:
            gui.fail("OK with 'D X' showed no Invalid Key Entered warning", gui.read_log(home))
        time.sleep(0.6)
        gui.window_shot(alert, "trainers_invalid_key.png")
        gui.key_to(alert, "Return")
        gui.wait_gone("Invalid Key Entered")
        if gui.find_window("Key Trainer Settings", timeout=1) is None:
            gui.fail("the dialog closed with an invalid key", gui.read_log(home))
        gui.key_to(gui.find_window("Key Trainer Settings"), "Escape")
        gui.wait_gone("Key Trainer Settings")

        # +2 semitones in the pitch panel (the "+" beside "semitones:"), then the key trainer's
        # power button: it takes over from the phrase trainer and starts untransposed, at G.
        key_y = page_y + 147
        window = "%dx%d+%d+%d" % (W, H, ox, oy)
        loop_strip = "%dx%d+%d+%d" % (W, 200, ox, oy + gui.WORK_AREA_TOP - 40)
        for _ in range(2):
            click(row_x + 134, page_y + 139)
            time.sleep(0.4)
        save(s, home, saved)
        semitones, _, _ = key_trainer_values(saved)
        if semitones != 2:
            gui.fail("the pitch panel's + did not raise the pitch to +2 (%d)" % semitones, gui.read_log(home))
        click(phrase_x + 208, key_y + 12)
        time.sleep(0.8)
        gui.crop_shot(gui.shot("trainers_key_on.png"), tools, "trainers_tools_key_on.png")
        save(s, home, saved)
        semitones, key_on, sequence = key_trainer_values(saved)
        _, phrase_on, _, _ = saved_values(saved)
        if not key_on or phrase_on:
            gui.fail("the power button did not hand over to the key trainer (key %s, phrase %s)" % (key_on, phrase_on),
                     gui.read_log(home))
        if not sequence.startswith("G D A E ") or semitones != 0:
            gui.fail("the key trainer did not start at the song's key G (%r, %d semitones)" % (sequence, semitones),
                     gui.read_log(home))

        # Three presses of "Next Key": G, D, A, E, each the smaller shift from G.
        for _ in range(3):
            click(phrase_x + 155, key_y + 60)
            time.sleep(0.5)
        next_keys = gui.shot("trainers_key_next.png")
        gui.crop_shot(next_keys, tools, "trainers_tools_key_next.png")
        gui.crop_shot(next_keys, loop_strip, "trainers_loop_key_next.png")
        save(s, home, saved)
        semitones, _, sequence = key_trainer_values(saved)
        if semitones != -3 or not sequence.startswith("G D A E "):
            gui.fail("three presses of Next Key did not reach E (%d semitones, %r)" % (semitones, sequence),
                     gui.read_log(home))

        # Playing steps a key each pass; after the last key playback stops at the loop's end.
        gui.xdo("windowfocus", "--sync", s.window)
        gui.xdo("key", "space")
        time.sleep(0.4)
        gui.crop_shot(gui.shot("trainers_key_running.png"), tools, "trainers_tools_key_running.png")
        gui.wait_until_still(window, timeout=180)
        key_finished = gui.shot("trainers_key_finished.png")
        time.sleep(1.5)
        if gui.difference(key_finished, gui.shot("trainers_key_finished_later.png"), window) > 0.0:
            gui.fail("the key trainer never finished its sequence: playback still loops", gui.read_log(home))
        gui.crop_shot(key_finished, loop_strip, "trainers_loop_key_finished.png")

        # Off: the song is back at the pitch panel's +2.
        click(phrase_x + 208, key_y + 12)
        time.sleep(0.8)
        save(s, home, saved)
        semitones, key_on, _ = key_trainer_values(saved)
        if key_on or semitones != 2:
            gui.fail("switching the key trainer off did not restore +2 (%d, on %s)" % (semitones, key_on), gui.read_log(home))
        # Back to no shift and the phrase trainer on, as the scale-1.5 start below expects.
        for _ in range(2):
            click(row_x + 122, page_y + 139)
            time.sleep(0.4)
        click(phrase_x + 208, page_y + 12)
        time.sleep(0.8)
        save(s, home, saved)
        s.quit()

        # Scale 1.5: the song opens with its loop and the phrase trainer on.
        set_bottom_panel_scale(home, 1.5)
        big = gui.open_song(home, saved)
        bx, by = big.origin
        gui.xdo("windowfocus", "--sync", big.window)
        gui.xdo("key", "F5")
        time.sleep(1.0)
        gui.crop_shot(gui.shot("trainers_scale15.png"), "%dx%d+%d+%d" % (W, 420, bx, by + H - 420),
                      "trainers_tools_scale15.png")
        _, enabled, _, _ = saved_values(saved)
        if not enabled:
            gui.fail("the saved song lost its phrase trainer state", gui.read_log(home))
        big.quit()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
