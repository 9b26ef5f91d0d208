#!/usr/bin/python3
"""Opens a generated song from the command line in the real program and checks that its song
document is placed in the song folder, its audio loads, its waveform is drawn and Ctrl+S saves
it; then quits cleanly.

Usage: app_open_song_test.py PATH_TO_LYROVANT SCREENSHOT.png
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM, SCREENSHOT = sys.argv[1], sys.argv[2]


def fail(message, log=""):
    print("FAIL:", message)
    if log:
        print("---- log ----\n" + log)
    sys.exit(1)


def read_log(home):
    logs = glob.glob(os.path.join(home, ".config/Orvanix/Lyrovant/logs/*.txt"))
    return open(logs[0], errors="replace").read() if logs else ""


def mean_brightness(image, geometry):
    out = subprocess.run(["convert", image, "-crop", geometry, "+repage", "-colorspace", "Gray",
                          "-format", "%[fx:mean]", "info:"], capture_output=True, text=True, check=True)
    return float(out.stdout.strip())


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-song-")
    try:
        song = os.path.join(home, "music", "clicks.wav")
        os.makedirs(os.path.dirname(song))
        # 30 s of clicks at 120 BPM.
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", song, "synth", "0.05", "sine", "1000",
                        "pad", "0", "0.45", "repeat", "59"], check=True, stderr=subprocess.DEVNULL)
        env = dict(os.environ, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_CACHE_HOME", None)
        p = subprocess.Popen([PROGRAM, song], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        deadline = time.time() + 60
        while time.time() < deadline and "Audio file finished loading" not in read_log(home):
            if p.poll() is not None:
                fail("the program ended (exit code %s)" % p.poll(), read_log(home))
            time.sleep(0.1)
        log = read_log(home)
        if "Audio file finished loading" not in log:
            p.kill()
            fail("the song did not load", log)
        if "Created Song file: " not in log:
            p.kill()
            fail("no song document was created for the audio file", log)

        # Let the analysis place the bars, dismiss the "Audio Error" alert (no sound card), look.
        time.sleep(6)
        subprocess.run(["xdotool", "key", "Return"], check=False)
        time.sleep(1)
        subprocess.run(["import", "-window", "root", SCREENSHOT], check=True)

        # Ctrl+S saves the new song into its song folder.
        window = subprocess.run(["xdotool", "search", "--name", "Lyrovant 5"], capture_output=True, text=True).stdout.split()
        if window:
            subprocess.run(["xdotool", "windowfocus", window[0]], check=False, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "key", "ctrl+s"], check=False)
        saved = os.path.join(home, "Documents/Lyrovant/Songs/music/clicks.lvsong/clicks.song")
        deadline = time.time() + 10
        while time.time() < deadline and not os.path.exists(saved):
            time.sleep(0.1)

        p.send_signal(signal.SIGINT)
        code = p.wait(timeout=30)
        log = read_log(home)
        if code != 0:
            fail("exit code %d" % code, log)

        # The waveform of the clicks fills the workspace; a window without it stays dark.
        waveform = mean_brightness(SCREENSHOT, "1000x500+140+150")
        if waveform < 0.12:
            fail("no waveform drawn (mean brightness %.3f)" % waveform, log)
        # A new song is written only when the user saves it; its place is decided at once.
        expected = os.path.join(home, "Documents/Lyrovant/Songs/music/clicks.song")
        if "Created Song file: '%s'" % expected not in log:
            fail("the new song's document is not placed in the song folder", log)
        if not os.path.exists(saved):
            fail("Ctrl+S did not write the song file " + saved, log)
        text = open(saved, errors="replace").read()
        if "<SongData" not in text or song not in text:
            fail("the saved song file does not name its audio:\n" + text[:500], log)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


main()
