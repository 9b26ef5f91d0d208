#!/usr/bin/python3
"""The "Use OpenGL" setting draws the main window through OpenGL (Mesa's software renderer under
Xvfb): a song opened first in software and then with the setting on shows the same workspace, the
log says the window is drawn through OpenGL, and the setting stays on. On a display without OpenGL
(an X server of the test's own without its GLX extension) the setting switches itself off and the
window draws in software, and a video's window shows its picture in software. Screenshots of the
four land in the screenshots folder.

Usage: app_opengl_window_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (click_song, close_start_up_tip, crop_stat, difference, fail,  # noqa: E402
                         find_window, quit_program, read_log, start, wait_log, window_shot)

ATTACHED = "Drawing the window through OpenGL"


def settings_path(home):
    return os.path.join(home, ".config/Orvanix/Lyrovant/Lyrovant.settings.xml")


def set_use_opengl(home, on):
    tree = ET.parse(settings_path(home))
    for value in tree.getroot().iter("VALUE"):
        if value.get("name") == "AppSettings":
            for child in value:
                child.set("UseOpenGL", "1" if on else "0")
    tree.write(settings_path(home))


def use_opengl(home):
    for value in ET.parse(settings_path(home)).getroot().iter("VALUE"):
        if value.get("name") == "AppSettings":
            for child in value:
                return child.get("UseOpenGL")
    return None


def display_without_glx():
    """A display of the test's own whose X server has no GLX (no OpenGL); its server and number."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp", "-noreset", "-extension", "GLX"],
                              pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 30)
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            fail("no X server without GLX started")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def open_and_shoot(home, song, name):
    p = start(home, song)
    if not wait_log(home, p, "Sections analysed", timeout=120):
        fail("the song was not analysed", read_log(home))
    close_start_up_tip(home)
    window = find_window("Lyrovant 5 - clicks", timeout=30)
    if window is None:
        fail("no main window", read_log(home))
    time.sleep(2.0)
    full, cropped = window_shot(window, name)
    log = read_log(home)
    quit_program(home, p)
    return window, cropped, log


def video_shown_in_software(home):
    """A video opened on the display without OpenGL: its window shows the picture in software and
    the program keeps running."""
    clip = os.path.join(home, "clip.mp4")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=5",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=5",
                    "-c:a", "aac", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip], check=True)
    p = start(home, clip)
    if not wait_log(home, p, "Video presentation: ", timeout=90):
        fail("no video picture on a display without OpenGL", read_log(home))
    close_start_up_tip(home)
    window = find_window("Video - clip.mp4", timeout=30)
    if window is None:
        fail("no video window on a display without OpenGL", read_log(home))
    time.sleep(3.0)
    _, picture = window_shot(window, "opengl_unavailable_video_window.png")
    if "JUCE-image" not in read_log(home).split("Video presentation: ")[-1].splitlines()[0]:
        fail("the video picture is not drawn in software", read_log(home))
    if p.poll() is not None:
        fail("the program ended showing a video without OpenGL", read_log(home))
    _, _, _, w, h = window
    if crop_stat(picture, "%dx%d+0+0" % (w, h - 90)) < 0.1:
        fail("the video window shows no picture", read_log(home))
    quit_program(home, p)


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-opengl-")
    try:
        song = click_song(home, seconds=12)
        window, software, log = open_and_shoot(home, song, "opengl_off_main_window.png")
        if ATTACHED in log:
            fail("the window was drawn through OpenGL with the setting off", log)

        set_use_opengl(home, True)
        _, gl, log = open_and_shoot(home, song, "opengl_on_main_window.png")
        if ATTACHED not in log:
            fail("with \"Use OpenGL\" on the window is not drawn through OpenGL", log)
        if "failed to initialize" in log:
            fail("OpenGL did not start under Mesa", log)
        _, _, _, w, h = window
        whole = "%dx%d+0+0" % (w, h)
        if crop_stat(gl, whole) < 0.05:
            fail("the window drawn through OpenGL is black", log)
        change = difference(software, gl, whole)
        if change > 0.05:
            fail("the window drawn through OpenGL differs from the software one by %.3f" % change, log)
        if use_opengl(home) not in ("1", "true"):
            fail("the setting did not stay on: %r" % use_opengl(home), log)

        # Without OpenGL the setting goes off again and the window draws in software.
        server, display = display_without_glx()
        try:
            os.environ["DISPLAY"] = display
            _, nogl, log = open_and_shoot(home, song, "opengl_unavailable_main_window.png")
            video_shown_in_software(home)
        finally:
            server.kill()
        if "Attempted to use OpenGL but failed to initialize properly" not in log:
            fail("OpenGL started on a display without GLX", log)
        if use_opengl(home) not in ("0", "false"):
            fail("without OpenGL the setting stayed %r" % use_opengl(home), log)
        if difference(software, nogl, whole) > 0.05:
            fail("without OpenGL the window does not draw as in software", log)
        print("ok: the main window is drawn through OpenGL (difference from software %.4f)" % change)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
