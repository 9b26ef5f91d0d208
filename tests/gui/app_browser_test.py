#!/usr/bin/python3
"""The song browser in the side panel of the real program: the four tabs (Songs, Audio, Other,
Playlists) list their folders; a filter typed over the whole file system shows the scan gauge over
the dimmed browser, and its "X" aborts the scan and brings back the plain listing with an empty
filter; a filter in the music folder finds a song three folders down; selecting it previews its
cover and tags; a double-click opens it. Screenshots of each step go to the screenshots folder.

Usage: app_browser_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

SIDE_WIDTH = 218
TAB_BAR = 30
ROW = 22


def make_files(home):
    """Tagged songs with covers in ~/Music (one three folders down), a song document in the songs
    folder and a playlist."""
    music = os.path.join(home, "Music")
    deep = os.path.join(music, "Jazz/Live/1985")
    songs = os.path.join(home, "Documents/Lyrovant/Songs")
    playlists = os.path.join(home, "Documents/Lyrovant/Playlist")
    for d in (deep, songs, playlists, os.path.join(music, "Rock")):
        os.makedirs(d, exist_ok=True)
    cover = os.path.join(home, "cover.png")
    subprocess.run(["convert", "-size", "120x120", "gradient:#d04020-#f0c040", "-fill", "#203080",
                    "-draw", "circle 60,60 60,25", cover], check=True)
    wav = os.path.join(home, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "6", "sine", "330", "vol", "0.2"], check=True,
                   stderr=subprocess.DEVNULL)
    for path, title in ((os.path.join(deep, "Blue Moon.mp3"), "Blue Moon"),
                        (os.path.join(music, "Rock/Red Sky.mp3"), "Red Sky"),
                        (os.path.join(music, "Green Field.mp3"), "Green Field")):
        subprocess.run(["lame", "--quiet", "--tt", title, "--ta", "The Testers", "--tl", "Night Album",
                        "--ty", "1985", "--tg", "Jazz", "--ti", cover, wav, path], check=True)
    folder = os.path.join(songs, "Tune.lvsong")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Tune.song"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<SongData version="5.2.00" songFormatVersion="1.0" '
                'audioFilename="%s" songName="Tune" artistNameMeta="Band" albumNameMeta="First"/>\n' % wav)
    with open(os.path.join(playlists, "Evening.lvpl"), "wb") as f:
        f.write(b"# Lyrovant Playlist v1.00\r\n# Name=Evening\r\n# Description=Slow ones\r\n# Duration=0.0\r\n"
                b"Tune.lvsong/Tune.song\r\n")
    gui.silence_audio(home)


def start_with_browser_docked(home, **extra_env):
    """Starts the program in home (C locale, the default XDG folders) and docks the side panel at
    the right on its first tab, the browser; the process and the window's origin."""
    env = dict(os.environ, HOME=home, LC_ALL="C", **extra_env)
    for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_MUSIC_DIR"):
        env.pop(name, None)
    p = gui.start_program([gui.PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not gui.wait_log(home, p, "Startup completed.", timeout=60):
        gui.fail("start-up did not complete", gui.read_log(home))
    gui.close_start_up_tip(home)
    window, (ox, oy) = gui.window_origin()
    if not window:
        gui.fail("no main window", gui.read_log(home))
    gui.xdo("windowfocus", "--sync", window)
    time.sleep(1.0)
    # Alt+P slides the side panel in on its first tab, the browser; its pin docks it at the right.
    gui.xdo("key", "alt+p")
    time.sleep(1.0)
    gui.shot("browser_sliding_panel.png")
    gui.xdo("mousemove", ox + 1200 - 10 - 30 - 15, oy + gui.MENU + gui.BAR_HEIGHT + 15)
    time.sleep(0.3)
    gui.xdo("click", "1")
    time.sleep(0.8)
    return p, (ox, oy)


def main():
    os.makedirs(gui.SHOTS, exist_ok=True)
    home = tempfile.mkdtemp(prefix="lyrovant-gui-browser-")
    try:
        make_files(home)
        # Scanning "/" may end before the test clicks the gauge's "X" on a fast machine: the
        # program holds each batch of its first scan back 20 ms, so that scan outlasts the clicks.
        p, (ox, oy) = start_with_browser_docked(home, LYROVANT_TEST_FIRST_SCAN_BATCH_DELAY_MS="20")

        side_left = ox + 1200 - SIDE_WIDTH
        top = oy + gui.MENU + gui.BAR_HEIGHT
        panel_top = top + TAB_BAR
        side = "%dx%d+%d+%d" % (SIDE_WIDTH, 760 - gui.MENU - gui.BAR_HEIGHT, side_left, top)
        browser_top = panel_top + 4 + 40 + 30
        list_top = browser_top + 26
        tab_x = {"Songs": 27, "Audio": 74, "Other": 121, "Playlists": 180}
        list_area = "%dx%d+%d+%d" % (SIDE_WIDTH - 20, ROW * 4, side_left + 10, list_top)

        def click(x, y, button="1"):
            gui.xdo("mousemove", x, y)
            time.sleep(0.25)
            gui.xdo("click", button)
            time.sleep(0.4)

        # The four tabs.
        for tab in ("Songs", "Other", "Playlists", "Audio"):
            click(side_left + tab_x[tab], panel_top + 22)
            gui.wait_until_still(side, timeout=20)
            shot = gui.shot("browser_tab_%s.png" % tab.lower())
            gui.crop_shot(shot, side, "browser_tab_%s_side.png" % tab.lower())
            if gui.crop_stat(shot, list_area, "standard_deviation") < 0.02:
                gui.fail("the %s tab lists nothing" % tab, gui.read_log(home))

        # The whole file system: type "/" into the path box, then a filter; the scan dims the browser.
        click(side_left + 60, browser_top + 11)
        gui.xdo("key", "ctrl+a")
        gui.xdo("type", "/")
        gui.xdo("key", "Return")
        time.sleep(0.8)
        before = gui.shot("browser_root_folder.png")
        click(side_left + 90, panel_top + 59)
        gui.xdo("type", "zq")
        browser_area = "%dx%d+%d+%d" % (SIDE_WIDTH - 10, 200, side_left + 5, list_top)
        dimmed, seen = gui.shot_until("browser_search_gauge.png",
                                      lambda path: gui.crop_stat(path, browser_area) < gui.crop_stat(before, browser_area) - 0.05,
                                      timeout=10)
        if not seen:
            gui.fail("no scan gauge over the browser", gui.read_log(home))
        gui.crop_shot(dimmed, side, "browser_search_gauge_side.png")
        # The gauge's "X" (centred in the browser, 170 wide on a 210-wide browser) aborts the scan.
        browser_height = 760 - (browser_top - oy) - 4
        click(side_left + 4 + 190 - 15, browser_top + browser_height // 2)
        # The cover goes and the folder's plain listing is back (its rows as before the search).
        rows = "%dx%d+%d+%d" % (100, ROW * 6, side_left + 30, list_top + ROW)
        aborted, back = gui.shot_until("browser_search_aborted.png",
                                       lambda path: gui.difference(before, path, rows) < 0.01, timeout=20)
        gui.crop_shot(aborted, side, "browser_search_aborted_side.png")
        if not back:
            gui.fail("aborting the scan did not bring back the plain listing", gui.read_log(home))
        if gui.crop_stat(aborted, "%dx%d+%d+%d" % (100, 16, side_left + 50, panel_top + 51), "standard_deviation") > 0.05:
            gui.fail("the filter still holds text after the scan was aborted", gui.read_log(home))

        # Back to the music folder; a filter finds the song three folders down.
        click(side_left + 60, browser_top + 11)
        gui.xdo("key", "ctrl+a")
        gui.xdo("type", os.path.join(home, "Music"))
        gui.xdo("key", "Return")
        time.sleep(0.8)
        click(side_left + 90, panel_top + 59)
        gui.xdo("key", "ctrl+a")
        gui.xdo("type", "moon")

        # The aborted scan left the cache of "/" stale, so this search walks the whole file system
        # again before it shows anything: on a busy machine (CI building beside it) that takes
        # longer than any fixed wait. The result is one song in the first row and nothing below.
        def row_shown(path, row):
            area = "%dx%d+%d+%d" % (SIDE_WIDTH - 20, ROW, side_left + 10, list_top + row * ROW)
            return gui.crop_stat(path, area, "standard_deviation") >= 0.03

        def one_song_shown(path):
            return row_shown(path, 0) and not row_shown(path, 2)
        found, shown = gui.shot_until("browser_search_result.png", one_song_shown, timeout=120)
        gui.crop_shot(found, side, "browser_search_result_side.png")
        if not shown:
            gui.fail("the search did not show the one song three folders down (rows shown: %s)"
                     % [r for r in range(6) if row_shown(found, r)], gui.read_log(home))
        gui.wait_until_still(side, timeout=20)

        # Select the result: the preview shows its cover and tags.
        click(side_left + 80, list_top + ROW // 2)
        time.sleep(1.5)
        gui.wait_until_still(side, timeout=20)
        preview = gui.shot("browser_preview.png")
        gui.crop_shot(preview, side, "browser_preview_side.png")
        preview_area = "%dx%d+%d+%d" % (SIDE_WIDTH - 10, 96, side_left + 5, oy + 760 - 4 - 100 + 2)
        if gui.crop_stat(preview, preview_area, "standard_deviation") < 0.03:
            gui.fail("the preview shows no cover or tags", gui.read_log(home))

        # A double-click opens the song (the first start opened the demo song already).
        gui.double_click_opens_song(home, p, side_left + 80, list_top + ROW // 2, "Blue Moon", "in the browser")
        time.sleep(2.0)
        gui.close_start_up_tip(home)
        gui.shot("browser_opened_by_double_click.png")
        gui.quit_program(home, p)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
