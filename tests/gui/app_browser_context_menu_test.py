#!/usr/bin/python3
"""The song browser's context menu in the real program: on the Audio tab a song's "Delete" asks
first, and its "DELETE" moves the song to the freedesktop trash with its ".trashinfo"; on the
Playlists tab "Add a folder..." makes a playlist folder and "Create new playlist..." a playlist
file, each named in its dialog. Screenshots of each menu and dialog go to the screenshots folder.

Usage: app_browser_context_menu_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402
from app_browser_test import make_files, start_with_browser_docked, SIDE_WIDTH, TAB_BAR, ROW  # noqa: E402

TAB_X = {"Songs": 27, "Audio": 74, "Other": 121, "Playlists": 180}


def click(x, y, button="1"):
    gui.xdo("mousemove", x, y)
    time.sleep(0.25)
    gui.xdo("click", button)
    time.sleep(0.6)


def pick(key, steps, name):
    """Screenshot of the open context menu, then its item `steps` places from its top ("Down")
    or from its end ("Up")."""
    time.sleep(0.6)
    gui.shot(name)
    for _ in range(steps):
        gui.xdo("key", key)
        time.sleep(0.15)
    gui.xdo("key", "Return")


def new_item_dialog(title, shot, home):
    """Takes the suggested name of a "new" dialog with its Ok button (left of Cancel at the right of
    its button strip)."""
    window = gui.find_window(title, timeout=10)
    if window is None:
        gui.fail("no \"%s\" dialog" % title, gui.read_log(home))
    time.sleep(0.6)
    gui.window_shot(window, shot)
    wid, x, y, w, h = window
    click(x + w - 155, y + h - 35)
    if not gui.wait_gone(title):
        gui.fail("Ok did not close \"%s\"" % title, gui.read_log(home))
    return window


def wait_for(path, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline and not os.path.exists(path):
        time.sleep(0.1)
    return os.path.exists(path)


def main():
    os.makedirs(gui.SHOTS, exist_ok=True)
    home = tempfile.mkdtemp(prefix="lyrovant-gui-browser-menu-")
    try:
        make_files(home)
        p, (ox, oy) = start_with_browser_docked(home)

        side_left = ox + 1200 - SIDE_WIDTH
        top = oy + gui.MENU + gui.BAR_HEIGHT
        panel_top = top + TAB_BAR
        side = "%dx%d+%d+%d" % (SIDE_WIDTH, 760 - gui.MENU - gui.BAR_HEIGHT, side_left, top)
        browser_top = panel_top + 4 + 40 + 30
        list_top = browser_top + 26

        # The Audio tab in the music folder: the song in the folder's third row (after "Jazz" and "Rock").
        click(side_left + TAB_X["Audio"], panel_top + 22)
        click(side_left + 60, browser_top + 11)
        gui.xdo("key", "ctrl+a")
        gui.xdo("type", os.path.join(home, "Music"))
        gui.xdo("key", "Return")
        time.sleep(1.0)
        gui.wait_until_still(side, timeout=20)
        listing = gui.shot("browser_menu_audio_tab.png")
        gui.crop_shot(listing, side, "browser_menu_audio_tab_side.png")

        # The song's menu (the folder's third row, after "Jazz" and "Rock"): "Delete file" is its
        # last item and asks first.
        song = os.path.join(home, "Music", "Green Field.mp3")
        click(side_left + 80, list_top + 2 * ROW + ROW // 2, "3")
        pick("Up", 1, "browser_menu_song_menu.png")
        confirm = gui.find_window("Delete file", timeout=10)
        if confirm is None:
            gui.fail("\"Delete file\" asked nothing", gui.read_log(home))
        time.sleep(0.5)
        gui.window_shot(confirm, "browser_menu_delete_question.png")
        if not os.path.exists(song):
            gui.fail("the song went before the question was answered", gui.read_log(home))
        gui.key_to(confirm, "Return")
        trash = os.path.join(home, ".local/share/Trash")
        if not wait_for(os.path.join(trash, "files", "Green Field.mp3")) or os.path.exists(song):
            gui.fail("\"DELETE\" did not move the song to the trash", gui.read_log(home))
        if not os.path.exists(os.path.join(trash, "info", "Green Field.mp3.trashinfo")):
            gui.fail("the trashed song has no .trashinfo", gui.read_log(home))
        time.sleep(1.0)
        gui.crop_shot(gui.shot("browser_menu_song_deleted.png"), side, "browser_menu_song_deleted_side.png")

        # The Playlists tab: a press below its rows opens the menu with the two "new" items first.
        playlists = os.path.join(home, "Documents/Lyrovant/Playlist")
        click(side_left + TAB_X["Playlists"], panel_top + 22)
        gui.wait_until_still(side, timeout=20)
        click(side_left + 80, list_top + 6 * ROW, "3")
        pick("Down", 2, "browser_menu_playlists_menu.png")
        new_item_dialog("Create New Playlist Folder", "browser_menu_new_folder_dialog.png", home)
        if not wait_for(os.path.join(playlists, "folder")) or not os.path.isdir(os.path.join(playlists, "folder")):
            gui.fail("\"Add a folder...\" made no playlist folder: %s" % os.listdir(playlists), gui.read_log(home))

        click(side_left + 80, list_top + 6 * ROW, "3")
        pick("Down", 1, "browser_menu_playlists_menu_again.png")
        new_item_dialog("Create New Playlist", "browser_menu_new_playlist_dialog.png", home)
        deadline = time.time() + 10
        found = []
        while time.time() < deadline and not found:
            found = [os.path.join(d, f) for d, _, files in os.walk(playlists) for f in files if f == "playlist.lvpl"]
            time.sleep(0.1)
        if not found:
            gui.fail("\"Create new playlist...\" made no playlist file", gui.read_log(home))
        with open(found[0], "rb") as f:
            if not f.read().startswith(b"# Lyrovant Playlist"):
                gui.fail("the new playlist file has no playlist header", gui.read_log(home))
        time.sleep(1.0)
        gui.crop_shot(gui.shot("browser_menu_playlists_made.png"), side, "browser_menu_playlists_made_side.png")
        gui.quit_program(home, p)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
