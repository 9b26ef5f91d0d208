#!/usr/bin/python3
"""Opens generated videos from the command line in the real program. A clip made by ffmpeg (test
picture and a beeping sine) becomes a song: the "Extracting Video Audio" gauge shows over the
waveform while its soundtrack is imported, then the song's waveform; Ctrl+S saves the song with
its soundtrack as FLAC beside it. A clip with damaged audio packets gives the "Unable to Import
Video" alert; the gauge's abort button stops an import, which then leaves neither a song nor an
alert. Opening the saved ".lvsong" folder loads the FLAC soundtrack: nothing is extracted. The new
song opens its window "Video - clip.mp4", which Alt+V (View > Show Video Window) in the main
window hides again so that the waveform can be seen; the song saved so reopens without it.
Every step leaves a screenshot in the screenshots folder.

Usage: app_video_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (MENU_AND_CONTROL_BAR, OVERVIEW, close_start_up_tip, crop_stat, difference, fail,  # noqa: E402
                         find_window, key_to, quit_program, read_log, search_windows, shot, silence_audio, start,
                         wait_gone, wait_log, window_origin, xdo)


SLOW_IMPORT = {"LYROVANT_TEST_IMPORT_PACKET_DELAY_MS": "2"}


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args), check=True)


def make_clip(path, seconds):
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=%d" % seconds,
           "-f", "lavfi", "-i", "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=%d" % seconds,
           "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", path)


def damage_audio_packets(path, first, last):
    """Fills the payload of the audio packets first..last-1 with 0xff bytes."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos,size",
                          "-of", "compact=p=0", path], capture_output=True, text=True, check=True).stdout
    packets = []
    for line in out.split():
        fields = dict(kv.split("=") for kv in line.strip("|").split("|") if "=" in kv)
        if "pos" in fields and "size" in fields:
            packets.append((int(fields["pos"]), int(fields["size"])))
    data = bytearray(open(path, "rb").read())
    for pos, size in packets[first:last]:
        data[pos:pos + size] = b"\xff" * size
    open(path, "wb").write(data)


def visible_video_window():
    """Whether the video window shows (a hidden one still exists, unmapped)."""
    return bool(search_windows("--onlyvisible", "--name", "^Video - clip\\.mp4$"))


def hide_video_window(home, main):
    """Waits for the song's video window and hides it with Alt+V in the main window."""
    if find_window("Video - clip.mp4", timeout=30) is None:
        fail("the video song's window did not open", read_log(home))
    key_to(main, "alt+v")
    deadline = time.time() + 10
    while visible_video_window():
        if time.time() > deadline:
            fail("Alt+V did not hide the video window", read_log(home))
        time.sleep(0.2)


def suppress_start_up_tip(home):
    """Marks the start-up tip as not to be shown again, so that no tip covers the next run's alert."""
    path = os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")
    tree = ET.parse(path)
    for value in tree.getroot().iter("VALUE"):
        if value.get("name") == "UiState":
            for child in value:
                child.set("Tip.project_files_intro.Suppressed", "1")
    tree.write(path)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-video-")
    shots = sys.argv[2]
    try:
        silence_audio(home)
        media = os.path.join(home, "Videos")
        os.makedirs(media)
        clip = os.path.join(media, "clip.mp4")
        make_clip(clip, 120)

        # The video on the command line: the gauge while the soundtrack is imported. An import
        # can end within a second; the program holds each audio packet back 2 ms (about 12 s for
        # this clip), so that the screenshots and the abort click below land during the import.
        p = start(home, clip, **SLOW_IMPORT)
        if not wait_log(home, p, "Extracting the audio of", timeout=60):
            fail("the import did not start", read_log(home))
        gauge_shots = []
        while "Extracted video audio" not in read_log(home) and len(gauge_shots) < 200:
            gauge_shots.append(shot("video_gauge_%03d.png" % len(gauge_shots)))
        if not wait_log(home, p, "Audio file finished loading", timeout=60):
            fail("the soundtrack was not installed as the song's audio", read_log(home))
        window, origin = window_origin()
        if window is None:
            fail("no main window", read_log(home))
        ox, oy = origin
        waveform = "900x200+%d+%d" % (ox + 150, oy + MENU_AND_CONTROL_BAR + OVERVIEW + 60)
        close_start_up_tip(home)
        hide_video_window(home, window)
        time.sleep(1.0)
        song = shot("video_song.png")
        # The gauge sat where the song's waveform is now: an import shot differs from the song.
        seen = [s for s in gauge_shots if difference(s, song, waveform) > 0.01]
        if not seen:
            fail("no screenshot caught the import's gauge (%d taken)" % len(gauge_shots), read_log(home))
        print("%d of %d screenshots show the import's gauge" % (len(seen), len(gauge_shots)))
        shutil.copy(seen[len(seen) // 2], os.path.join(shots, "video_gauge.png"))
        for s in gauge_shots:
            os.remove(s)
        if crop_stat(song, waveform, "standard_deviation") < 0.02:
            fail("the song's waveform is not drawn", read_log(home))
        title = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()
        if title != "Lyrovant 5 - clip":
            fail("the window is titled %r" % title, read_log(home))

        # Ctrl+S writes the song with its soundtrack as 24-bit FLAC beside it.
        xdo("windowfocus", "--sync", window)
        xdo("key", "ctrl+s")
        folder = None
        deadline = time.time() + 30
        while time.time() < deadline and folder is None:
            for root, dirs, _ in os.walk(os.path.join(home, "Documents")):
                if "clip.lvsong" in dirs and os.path.exists(os.path.join(root, "clip.lvsong", "clip.song")):
                    folder = os.path.join(root, "clip.lvsong")
            time.sleep(0.2)
        if folder is None or not os.path.exists(os.path.join(folder, "audio_clip.flac")):
            fail("the song and its FLAC soundtrack were not saved", read_log(home))
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels,bits_per_raw_sample",
                                "-of", "csv=p=0", os.path.join(folder, "audio_clip.flac")],
                               capture_output=True, text=True).stdout.strip()
        if probe != "44100,2,24":
            fail("the soundtrack file is %r" % probe, read_log(home))
        quit_program(home, p)

        # A clip with damaged audio: the alert says the file may be damaged.
        damaged = os.path.join(media, "damaged.mp4")
        make_clip(damaged, 10)
        damage_audio_packets(damaged, 60, 90)
        suppress_start_up_tip(home)
        p = start(home, damaged)
        alert = find_window("Unable to Import Video", timeout=60)
        if alert is None:
            fail("no alert for the damaged clip", read_log(home))
        time.sleep(0.5)
        full = shot("video_damaged_alert_full.png")
        wid, x, y, w, h = alert
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        os.path.join(shots, "video_damaged_alert.png")], check=True)
        key_to(alert, "Return")
        if not wait_gone("Unable to Import Video"):
            fail("the alert did not close", read_log(home))
        close_start_up_tip(home)
        quit_program(home, p)

        # The gauge's abort button stops an import: no song, no alert.
        other = os.path.join(media, "other.mp4")
        shutil.copy(clip, other)
        p = start(home, other, **SLOW_IMPORT)
        if not wait_log(home, p, "Extracting the audio of", timeout=60):
            fail("the second import did not start", read_log(home))
        # The gauge lies over the top of the audio lane, its abort button at its right end: wait
        # until the window shows it.
        gauge_top = MENU_AND_CONTROL_BAR + OVERVIEW + 35 + 30 + 40
        deadline = time.time() + 20
        while True:
            window, (ox, oy) = window_origin()
            before_abort = shot("video_gauge_before_abort.png")
            if window and crop_stat(before_abort, "230x24+%d+%d" % (ox + 104, oy + gauge_top + 3), "standard_deviation") > 0.05:
                break
            if time.time() > deadline or "Extracted video audio" in read_log(home):
                fail("no gauge to abort", read_log(home))
            time.sleep(0.1)
        xdo("windowfocus", "--sync", window)
        xdo("mousemove", ox + 332, oy + gauge_top + 15)
        time.sleep(0.3)
        xdo("mousedown", "1")
        time.sleep(0.1)
        xdo("mouseup", "1")
        shot("video_gauge_abort_clicked.png")
        if not wait_log(home, p, "Video audio extraction ended: Video audio extraction was cancelled", timeout=30):
            fail("the abort button did not stop the import", read_log(home))
        time.sleep(1.0)
        if find_window("Unable to Import Video", timeout=0.5) is not None or "Created unsaved video song" in read_log(home):
            fail("a cancelled import still made a song or an alert", read_log(home))
        shot("video_import_aborted.png")
        quit_program(home, p)

        # The saved song opens from its folder with the FLAC soundtrack: no extraction.
        logs = os.path.join(home, ".config/Orvanix/Lyrovant/logs")
        for old in os.listdir(logs):
            os.remove(os.path.join(logs, old))
        p = start(home, folder)
        if not wait_log(home, p, "Audio file finished loading", timeout=60):
            fail("the saved video song did not load", read_log(home))
        log = read_log(home)
        if "Loading Audio: " + os.path.join(folder, "audio_clip.flac") not in log:
            fail("the song did not load its FLAC soundtrack", log)
        if "Extracting the audio of" in log:
            fail("the saved song extracted its soundtrack again", log)
        close_start_up_tip(home)
        time.sleep(3.0)
        # The song was saved with its video window hidden: it stays hidden.
        if visible_video_window():
            fail("the song saved with its video window hidden opened it again", read_log(home))
        reopened = shot("video_song_reopened.png")
        if crop_stat(reopened, waveform, "standard_deviation") < 0.02:
            fail("the reopened song's waveform is not drawn", read_log(home))
        quit_program(home, p)
        print("ok: video song imported, saved, refused when damaged and reopened from its FLAC")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
