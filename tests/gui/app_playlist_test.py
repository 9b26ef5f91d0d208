#!/usr/bin/python3
"""Opens a playlist of 20 generated songs from the command line in the real program: the side
panel slides in on its Playlist tab and its pin docks it; the tab shows its header (name, description, song count and total duration) and the
rows with their titles, artists, albums and lengths (one song longer than an hour shows h:mm:ss).
A press on a row's picture opens and plays that song and puts the play mark on it. Dragging the
first row below the fifth reorders the rows and rewrites the playlist file; Ctrl+Z in the list, at
once, restores the file's order and Ctrl+Shift+Z moves the row again; a double-click on a row opens
its song. Screenshots of each step go to the screenshots folder.

Usage: app_playlist_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

SONGS = 20
LONG_SONG = 7  # this one lasts an hour and a bit
# The docked side panel: 218 pixels at the window's right edge, tabs on top.
SIDE_WIDTH = 218
SLIDING_WIDTH = 238  # undocked: 20 pixels wider, the left 15 of them its shadow
TAB_BAR = 30
HEADER = 90
TOOLBAR = 22
ROW = 60


def make_songs(home):
    """Twenty songs: audio in music/, each with its song document in the songs folder, and a
    playlist listing them (relative to the songs folder)."""
    music = os.path.join(home, "music")
    songs = os.path.join(home, "Documents/Lyrovant/Songs")
    playlists = os.path.join(home, "Documents/Lyrovant/Playlist")
    for d in (music, songs, playlists):
        os.makedirs(d, exist_ok=True)
    lines = []
    for i in range(1, SONGS + 1):
        name = "Song%02d" % i
        audio = os.path.join(music, name + ".flac")
        if i == LONG_SONG:
            # 1:01:40 of quiet at a low rate keeps the file small.
            args = ["sox", "-n", "-r", "8000", "-c", "1", audio, "synth", "3700", "sine", "220", "vol", "0.01"]
        else:
            args = ["sox", "-n", "-r", "22050", "-c", "1", audio, "synth", str(4 + i), "sine", str(200 + 20 * i),
                    "vol", "0.2"]
        subprocess.run(args, check=True, stderr=subprocess.DEVNULL)
        folder = os.path.join(songs, name + ".lvsong")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".song"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<SongData version="5.2.00" songFormatVersion="1.0" audioFilename="%s" songName="Title %02d" '
                    'artistNameMeta="Artist %d" albumNameMeta="Album %s"/>\n' % (audio, i, (i - 1) // 5 + 1, "ABCD"[(i - 1) // 5]))
        lines.append("%s.lvsong/%s.song" % (name, name))
    path = os.path.join(playlists, "Practice.lvpl")
    with open(path, "wb") as f:
        f.write(("# Lyrovant Playlist v1.00\r\n# Name=Practice\r\n# Description=Twenty songs to learn this month\r\n"
                 "# Duration=0.0\r\n" + "".join(line + "\r\n" for line in lines)).encode())
    gui.silence_audio(home)
    return path


def song_lines(path):
    with open(path, "rb") as f:
        data = f.read().decode()
    return [line for line in data.split("\r\n") if line.endswith(".song")]


def wait_for(condition, timeout=10.0, step=0.2):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def main():
    os.makedirs(gui.SHOTS, exist_ok=True)
    home = tempfile.mkdtemp(prefix="lyrovant-gui-playlist-")
    try:
        playlist = make_songs(home)
        original = song_lines(playlist)
        p = gui.start(home, playlist)
        if not gui.wait_log(home, p, "Opened and activated playlist: ", timeout=60):
            gui.fail("the playlist was not opened", gui.read_log(home))
        if not gui.wait_log(home, p, "Startup completed.", timeout=60):
            gui.fail("start-up did not complete", gui.read_log(home))
        gui.close_start_up_tip(home)
        window, (ox, oy) = gui.window_origin()
        if not window:
            gui.fail("no main window", gui.read_log(home))
        gui.xdo("windowfocus", "--sync", window)

        side_left = ox + 1200 - SIDE_WIDTH
        top = oy + gui.MENU + gui.BAR_HEIGHT

        # The loaded playlist slides the side panel in over the right edge, on its Playlist tab.
        sliding = "%dx%d+%d+%d" % (SLIDING_WIDTH, 760 - gui.MENU - gui.BAR_HEIGHT, ox + 1200 - SLIDING_WIDTH, top)
        time.sleep(1.0)
        gui.wait_until_still(sliding, timeout=30)
        slid = gui.shot("playlist_sliding_panel.png")
        gui.crop_shot(slid, sliding, "playlist_sliding_panel_side.png")
        if gui.crop_stat(slid, "%dx%d+%d+%d" % (SLIDING_WIDTH - 30, 300, ox + 1200 - SLIDING_WIDTH + 20, top + 200),
                         "standard_deviation") < 0.03:
            gui.fail("opening the playlist did not slide the side panel in", gui.read_log(home))
        # Its pin docks it at the right of the workspace.
        gui.xdo("mousemove", ox + 1200 - 10 - 30 - 15, top + 15)
        time.sleep(0.3)
        gui.xdo("click", "1")
        time.sleep(0.5)
        gui.xdo("mousemove", ox + 500, oy + 300)
        side = "%dx%d+%d+%d" % (SIDE_WIDTH, 760 - gui.MENU - gui.BAR_HEIGHT, side_left, top)
        header = "%dx%d+%d+%d" % (SIDE_WIDTH - 8, HEADER - 8, side_left + 4, top + TAB_BAR + 4)
        list_top = top + TAB_BAR + 1 + HEADER + TOOLBAR + 2

        def row_y(i):
            return list_top + ROW * i + ROW // 2

        picture_x = side_left + 3 + 16 + 3 + ROW // 2
        text_x = side_left + 150

        # The track information arrives in the background: wait until the header shows the total.
        gui.wait_until_still(side, timeout=30)
        shown = gui.shot("playlist_panel.png")
        gui.crop_shot(shown, side, "playlist_panel_side.png")
        if gui.crop_stat(shown, header, "standard_deviation") < 0.03:
            gui.fail("the playlist header shows nothing", gui.read_log(home))
        rows_area = "%dx%d+%d+%d" % (SIDE_WIDTH - 40, ROW * 6, side_left + 20, list_top)
        if gui.crop_stat(shown, rows_area, "standard_deviation") < 0.03:
            gui.fail("the playlist rows show nothing", gui.read_log(home))
        # The total duration was computed from the songs and written into the file.
        if not wait_for(lambda: "# Duration=1 hrs 6 mins\r\n" in open(playlist, "rb").read().decode(), 15):
            gui.fail("the playlist's duration was not computed: " + open(playlist, "rb").read().decode()[:200],
                     gui.read_log(home))

        # Scroll the long song into view to look at its h:mm:ss length.
        gui.xdo("mousemove", text_x, row_y(3))
        time.sleep(0.2)
        gui.xdo("click", "5")
        gui.xdo("click", "5")
        time.sleep(0.5)
        gui.crop_shot(gui.shot("playlist_scrolled.png"), side, "playlist_scrolled_side.png")
        gui.xdo("click", "4")
        gui.xdo("click", "4")
        gui.xdo("click", "4")
        gui.xdo("click", "4")
        time.sleep(0.5)

        # Automatic advance off (the toolbar's "Adv" button), so that the song played below stays
        # the current one when it reaches its end (the silent device plays far faster than real time).
        toolbar_y = top + TAB_BAR + 1 + HEADER + TOOLBAR // 2
        gui.xdo("mousemove", side_left + 118, toolbar_y)
        time.sleep(0.3)
        gui.xdo("click", "1")
        settings = os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")
        if not wait_for(lambda: 'PLAutoAdvance="0"' in open(settings, errors="replace").read(), 10):
            gui.fail("the toolbar's Adv button did not switch the automatic advance off", gui.read_log(home))

        # A press on the third row's picture opens and plays that song; the mark follows it.
        before_play = gui.shot("playlist_before_play.png")
        gui.xdo("mousemove", picture_x, row_y(2))
        time.sleep(0.3)
        gui.xdo("click", "1")
        if not gui.wait_log(home, p, "Audio file finished loading", timeout=60):
            gui.fail("pressing the row's picture loaded no song", gui.read_log(home))
        if "Song03.song" not in gui.read_log(home):
            gui.fail("the wrong song was opened", gui.read_log(home))
        time.sleep(1.0)
        gui.xdo("mousemove", ox + 500, oy + 400)
        time.sleep(2.0)
        gui.close_start_up_tip(home)
        gui.xdo("windowfocus", "--sync", window)
        gui.wait_until_still(side, timeout=30)
        played = gui.shot("playlist_play_mark.png")
        gui.crop_shot(played, side, "playlist_play_mark_side.png")
        mark = "40x40+%d+%d" % (picture_x - 20, row_y(2) - 20)
        if gui.difference(before_play, played, mark) < 0.01:
            gui.fail("the current song's row shows no mark", gui.read_log(home))

        # Drag the first row onto the lower half of the fifth: it lands after it.
        gui.xdo("mousemove", text_x, row_y(0))
        time.sleep(0.3)
        gui.xdo("mousedown", "1")
        time.sleep(0.2)
        for y in range(row_y(0), row_y(4) + ROW // 4, 8):
            gui.xdo("mousemove", text_x, y)
            time.sleep(0.03)
        time.sleep(0.3)
        gui.shot("playlist_dragging.png")
        gui.xdo("mouseup", "1")
        moved = original[1:5] + [original[0]] + original[5:]
        if not wait_for(lambda: song_lines(playlist) == moved, 10, step=0.02):
            gui.fail("the drag did not rewrite the playlist in the new order: %s" % song_lines(playlist)[:6],
                     gui.read_log(home))

        # Ctrl+Z in the list, pressed the moment the file is rewritten (as a quick hand does), restores
        # the file's order: the list has the keyboard focus straight after the drop.
        gui.xdo("key", "ctrl+z")
        if not wait_for(lambda: song_lines(playlist) == original, 10):
            gui.fail("Ctrl+Z did not restore the playlist's order: %s" % song_lines(playlist)[:6], gui.read_log(home))
        time.sleep(0.5)
        gui.crop_shot(gui.shot("playlist_undone.png"), side, "playlist_undone_side.png")
        # Ctrl+Shift+Z moves the row again, and Ctrl+Z takes it back once more.
        gui.xdo("key", "ctrl+shift+z")
        if not wait_for(lambda: song_lines(playlist) == moved, 10):
            gui.fail("Ctrl+Shift+Z did not redo the move: %s" % song_lines(playlist)[:6], gui.read_log(home))
        time.sleep(0.5)
        dragged = gui.shot("playlist_dragged.png")
        gui.crop_shot(dragged, side, "playlist_dragged_side.png")
        gui.xdo("key", "ctrl+z")
        if not wait_for(lambda: song_lines(playlist) == original, 10):
            gui.fail("the second Ctrl+Z did not restore the playlist's order: %s" % song_lines(playlist)[:6],
                     gui.read_log(home))
        time.sleep(0.5)

        # A double-click on the second row opens its song.
        gui.double_click_opens_song(home, p, text_x, row_y(1), "Song02.song", "on a row")
        time.sleep(1.0)
        gui.shot("playlist_opened_by_double_click.png")

        gui.quit_program(home, p)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
