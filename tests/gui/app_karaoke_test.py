#!/usr/bin/python3
"""The lyrics in the real program: a song with a cover, title, album, artist, sections and lyrics
shows on the side panel's Song Info page (cover, links, duration, lyrics); Alt+K opens the
"Karaoke Lyrics" window, whose context menu switches between its four colour themes; a window
too low for the header shows none; quitting with the window open reopens it at the next start,
and Alt+K closes it again. A song without cover shows the "No Cover" page, whose "Download
Lyrics" button opens the "Enter track info for lyrics" dialog. Screenshots of each step go to
the screenshots folder.

Usage: app_karaoke_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

SLIDING_WIDTH = 238
SIDE_WIDTH = 218
LYRICS = [(0, 4, "Hello darkness, my old friend"), (4, 8, "..."), (8, 12, "I've come to talk with you again"),
          (12, 16, "Because a vision softly creeping"), (16, 20, "Left its seeds while I was sleeping"),
          (20, 30, "And the vision that was planted")]
SECTIONS = [(0, 8, "Intro", 4, "ff6a8caf"), (8, 16, "Verse", 4, "ff88b04b"), (16, 30, "Chorus", 7, "ffd6a84e")]


def make_song(home, name, cover):
    """A 30-second song (MP3 with a front cover when cover is set, else WAV) and its song document
    with title, album, artist, sections and (for the covered one) lyrics."""
    music = os.path.join(home, "music")
    os.makedirs(music, exist_ok=True)
    wav = os.path.join(music, name + ".wav")
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "30", "sine", "330", "vol", "0.1"],
                   check=True, stderr=subprocess.DEVNULL)
    audio = wav
    if cover:
        picture = os.path.join(home, "cover.png")
        subprocess.run(["convert", "-size", "300x300", "gradient:#d04020-#2030a0", "-fill", "white", "-draw",
                        "circle 150,150 150,60", picture], check=True)
        audio = os.path.join(music, name + ".mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-i", picture, "-map", "0:a", "-map", "1:v",
                        "-c:a", "libmp3lame", "-c:v", "png", "-id3v2_version", "3", "-metadata", "title=Sound Test",
                        "-metadata", "artist=The Testers", "-metadata", "album=Quiet Songs",
                        "-metadata:s:v", "comment=Cover (front)", audio], check=True)
    folder = os.path.join(home, "Documents/Lyrovant/Songs", name + ".lvsong")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".song")
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<SongData version="5.2.00" songFormatVersion="1.0" '
                'audioFilename="%s" songName="%s" artistNameMeta="The Testers" albumNameMeta="%s"/>\n'
                % (audio, "Sound Test" if cover else "Plain Song", "Quiet Songs" if cover else ""))
    gui.write_song_document(path, [], SECTIONS, lyrics=LYRICS if cover else [])
    return path


def side_panel(ox, oy):
    top = oy + gui.MENU + gui.BAR_HEIGHT
    return "%dx%d+%d+%d" % (SLIDING_WIDTH, 760 - gui.MENU - gui.BAR_HEIGHT, ox + 1200 - SLIDING_WIDTH, top)


def karaoke(home):
    window = gui.find_window("Karaoke Lyrics", timeout=15)
    if window is None:
        gui.fail("no karaoke window", gui.read_log(home))
    return window


def mean(image, window, top=90):
    wid, x, y, w, h = window
    return gui.crop_stat(image, "%dx%d+%d+%d" % (w - 40, h - top - 20, x + 20, y + top))


def choose_theme(window, steps):
    """Context menu > "Change background" > the entry `steps` down (Black, White, UI theme, Cover art)."""
    wid, x, y, w, h = window
    gui.xdo("windowfocus", "--sync", wid)
    gui.xdo("mousemove", x + w // 2, y + h - 60)
    gui.xdo("click", "3")
    time.sleep(0.8)
    for key in ["Down", "Down", "Right"] + ["Down"] * (steps - 1) + ["Return"]:
        gui.xdo("key", key)
        time.sleep(0.25)
    time.sleep(0.8)


def run(home, song):
    """The program on song, loaded, with the start-up tip closed and the side panel (Alt+P) open
    on its Song Info tab."""
    s = gui.Session(home, song)
    s.wait_loaded()
    gui.close_start_up_tip(home)
    gui.key_to(s.window, "alt+p")
    time.sleep(1.0)
    ox, oy = s.origin
    gui.xdo("mousemove", ox + 1200 - SIDE_WIDTH // 4, oy + gui.MENU + gui.BAR_HEIGHT + 30 + 15)
    gui.xdo("click", "1")
    gui.xdo("mousemove", ox + 500, oy + 300)
    time.sleep(1.0)
    return s


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-karaoke-")
    try:
        gui.silence_audio(home)
        covered = make_song(home, "Covered", True)
        plain = make_song(home, "Plain", False)

        s = run(home, covered)
        ox, oy = s.origin
        page = gui.shot("songinfo_cover_full.png")
        gui.crop_shot(page, side_panel(ox, oy), "songinfo_with_cover.png")
        if gui.crop_stat(page, "%dx%d+%d+%d" % (SIDE_WIDTH - 40, 150, ox + 1200 - SIDE_WIDTH + 20, oy + 140),
                         "standard_deviation") < 0.03:
            gui.fail("the Song Info page shows no cover", gui.read_log(s.home))

        # Alt+K opens the karaoke window: black by default, with its header.
        gui.key_to(s.window, "alt+k")
        window = karaoke(home)
        time.sleep(1.0)
        full, black = gui.window_shot(window, "karaoke_black.png")
        if mean(full, window) > 0.25:
            gui.fail("the karaoke window is not black (mean %.2f)" % mean(full, window), gui.read_log(home))
        means = {}
        for steps, name in ((2, "white"), (3, "ui_theme"), (4, "cover_art"), (1, "black_again")):
            choose_theme(window, steps)
            window = karaoke(home)
            full, _ = gui.window_shot(window, "karaoke_%s.png" % name)
            means[name] = mean(full, window)
        if means["white"] < 0.6 or means["black_again"] > 0.25:
            gui.fail("the context menu did not switch the themes: %s" % means, gui.read_log(home))

        # Too low for the header: the lyrics fill the window.
        gui.xdo("windowsize", window[0], 400, 220)
        time.sleep(1.0)
        gui.window_shot(karaoke(home), "karaoke_no_header.png")

        # Quitting with the window open reopens it at the next start; Alt+K closes it.
        s.quit()
        s = run(home, covered)
        window = karaoke(home)
        gui.key_to(window, "alt+k")
        if not gui.wait_gone("Karaoke Lyrics"):
            gui.fail("Alt+K did not close the karaoke window", gui.read_log(home))
        s.quit()

        # A song without cover and lyrics: "No Cover", and "Download Lyrics" asks for the track info.
        s = run(home, plain)
        ox, oy = s.origin
        page = gui.shot("songinfo_no_cover_full.png")
        gui.crop_shot(page, side_panel(ox, oy), "songinfo_no_cover.png")
        side_left = ox + 1200 - SIDE_WIDTH
        # The button's middle: panel title 30, tab bar 30, square cover 2 + 214, 10, title 24, artist 20, 17,
        # duration 18, 12 + 8.
        gui.xdo("mousemove", side_left + 70 + 50,
                oy + gui.MENU + gui.BAR_HEIGHT + 30 + 30 + 216 + 10 + 24 + 20 + 17 + 18 + 12 + 8)
        gui.xdo("click", "1")
        dialog = gui.find_window("Enter track info for lyrics", timeout=10)
        if dialog is None:
            gui.fail("Download Lyrics opened no dialog", gui.read_log(home))
        time.sleep(0.5)
        gui.window_shot(dialog, "lyrics_track_info_dialog.png")
        gui.key_to(dialog, "Escape")
        if not gui.wait_gone("Enter track info for lyrics"):
            gui.fail("Escape did not close the dialog", gui.read_log(home))
        s.quit()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
