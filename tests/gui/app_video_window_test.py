#!/usr/bin/python3
"""A video opened from the command line plays in its own window. A clip made by ffmpeg carries
its frame number in a strip of blocks along the bottom of its picture (bit 0 leftmost, white for
1) and beeps each second. Once its soundtrack is the song's audio, the window "Video - clip.mp4"
shows the song through OpenGL (Mesa's software renderer under Xvfb; the program logs how the picture
is presented): "Begin" and paused it shows frame 0 and stands still, Space plays it and the frame number advances
with the audio, Space pauses it again; "+1 frame" steps one frame (the strip read from the screenshot equals
round(position x 30), the position the program logs); dragging in the scrub bar's loop band sets
a loop; "Full screen" fills the screen and Escape returns the window to its place. Every step
leaves a screenshot in the screenshots folder.

Usage: app_video_window_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_support import (close_first_start_tip, crop_shot, crop_stat, fail, find_window, key_to,  # noqa: E402
                         quit_program, read_log, shot, shot_until, silence_audio, start, wait_log, window_shot, xdo)

BITS = 16
PANEL = 86  # the control strip under the picture
WAIT = 30.0  # seconds a step may take to show on a busy machine


def make_numbered_clip(path, seconds, width, height, fps):
    bit = "255*mod(floor(N/pow(2,floor(X*%d/W))),2)" % BITS
    channel = lambda c: "%s='if(gte(Y,H*7/8),%s,%s(X,Y))'" % (c, bit, c)  # noqa: E731
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=%d:duration=%d,geq=%s:%s:%s"
                    % (width, height, fps, seconds, channel("r"), channel("g"), channel("b")),
                    "-f", "lavfi", "-i", "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=%d" % seconds,
                    "-ac", "2", "-c:a", "aac", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    "-g", str(fps), path], check=True)


def picture_area(window):
    """The clip's 16:9 picture fitted into the window's picture area (screen coordinates)."""
    _, x, y, w, h = window
    ph = h - PANEL
    scale = min(w / 640.0, ph / 360.0)
    pw, pph = round(640 * scale), round(360 * scale)
    return x + (w - pw) // 2, y + (ph - pph) // 2, pw, pph


def read_strip(image, window):
    """The frame number in the strip: the row through the blocks' middles, averaged block by block
    into kStripBits pixels by one convert call."""
    px, py, pw, ph = picture_area(window)
    y = py + round(ph * 15.0 / 16.0)
    out = subprocess.run(["convert", image, "-crop", "%dx1+%d+%d" % (pw, px, y), "+repage",
                          "-scale", "%dx1!" % BITS, "-colorspace", "gray", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    number = 0
    for line in out.splitlines()[1:]:
        m = re.match(r"(\d+),0: \((\d+(?:\.\d+)?)", line)
        if m and float(m.group(2)) > 127:
            number |= 1 << int(m.group(1))
    return number


def is_playing(image, window):
    """The play button shows the pause icon (two bars, nothing at its centre) while playing."""
    _, x, y, w, h = window
    return crop_stat(image, "3x3+%d+%d" % (x + 8 + 17 - 1, y + h - 23 - 1)) < 0.3


def ensure_paused(home, window):
    if is_playing(shot("video_window_state.png"), window):
        key_to(window, "space")
    if not shot_until("video_window_state.png", lambda path: not is_playing(path, window), WAIT)[1]:
        fail("the song does not pause", read_log(home))


def strip_when(name, window, done):
    """Screenshots until the strip's frame number satisfies done; that number, or None."""
    seen = []

    def check(path):
        seen.append(read_strip(path, window))
        return done(seen[-1])

    return seen[-1] if shot_until(name, check, WAIT)[1] else None


def still_strip(name, window):
    """The frame number once two screenshots a second apart agree on it, or None."""
    previous = [read_strip(shot(name), window)]

    def agrees(path):
        time.sleep(1.0)
        number = read_strip(path, window)
        same = number == previous[0]
        previous[0] = number
        return same

    return previous[0] if shot_until(name, agrees, WAIT)[1] else None


def window_when(window, done):
    """The video window once done(its geometry) holds, or the last one found."""
    deadline = time.time() + WAIT
    while True:
        found = find_window("Video - clip.mp4", timeout=5)
        if (found is not None and done(found)) or time.time() > deadline:
            return found
        time.sleep(0.2)


def panel_point(window, x, from_bottom):
    _, wx, wy, w, h = window
    return wx + x, wy + h - from_bottom


def click(x, y):
    xdo("mousemove", x, y)
    time.sleep(0.2)
    xdo("mousedown", "1")
    time.sleep(0.1)
    xdo("mouseup", "1")


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-videowin-")
    try:
        silence_audio(home)
        media = os.path.join(home, "Videos")
        os.makedirs(media)
        clip = os.path.join(media, "clip.mp4")
        make_numbered_clip(clip, 30, 640, 360, 30)

        p = start(home, clip)
        if not wait_log(home, p, "Audio file finished loading", timeout=90):
            fail("the soundtrack was not installed as the song's audio", read_log(home))
        close_first_start_tip(home)
        window = find_window("Video - clip.mp4", timeout=30)
        if window is None:
            fail("no video window", read_log(home))
        time.sleep(1.5)

        # The new song is analysed (which may stop and rewind it) before the window is driven.
        if not wait_log(home, p, "Sections analysed", timeout=120):
            fail("the song was not analysed", read_log(home))
        time.sleep(3.0)
        ensure_paused(home, window)

        # "Begin" goes to the start: paused there the picture shows frame 0 and stands still.
        click(*panel_point(window, 71, 23))
        start_frame = strip_when("video_window_paused_at_start_full.png", window, lambda n: n == 0)
        window_shot(window, "video_window_paused_at_start.png")
        time.sleep(1.0)
        still = read_strip(shot("video_window_paused_still.png"), window)
        if start_frame != 0 or still != 0:
            fail("paused at the start the picture shows frame %r, then %d" % (start_frame, still), read_log(home))
        presentations = re.findall(r"Video presentation: (.*)", read_log(home))
        if not presentations or not presentations[-1].startswith("Scheduled FFmpeg OpenGL scheduler ("):
            fail("the picture is not shown through OpenGL: %r" % presentations, read_log(home))

        # Space in the video window plays: the picture moves on. (The null sound device of this
        # test is not paced to real time, so the song runs ahead of the clock on the wall; the
        # picture against a paced device is the sync test's business.)
        key_to(window, "space")
        a = strip_when("video_window_playing_full.png", window, lambda n: n > start_frame)
        window_shot(window, "video_window_playing.png")
        b = a is not None and strip_when("video_window_playing_later.png", window, lambda n: n > a)
        if a is None or b is None:
            fail("playing from frame %d the frames went from %r to %r" % (start_frame, a, b), read_log(home))

        # Space again pauses.
        if not is_playing(shot("video_window_state.png"), window):
            fail("the play button does not show that the song plays", read_log(home))
        key_to(window, "space")
        if not shot_until("video_window_state.png", lambda path: not is_playing(path, window), WAIT)[1]:
            fail("the song does not pause", read_log(home))
        paused = still_strip("video_window_paused_later.png", window)
        window_shot(window, "video_window_paused.png")
        if paused is None:
            fail("the paused picture still moves", read_log(home))

        # "+1 frame" pauses and shows the next frame: the strip equals round(position x 30).
        click(*panel_point(window, 362, 23))
        deadline = time.time() + 10
        while "Video frame step to " not in read_log(home) and time.time() < deadline:
            time.sleep(0.1)
        steps = re.findall(r"Video frame step to ([0-9.]+) s", read_log(home))
        if not steps:
            fail("the frame step was not made", read_log(home))
        position = float(steps[-1])
        shown = strip_when("video_window_plus_one_frame_full.png", window, lambda n: n != paused)
        window_shot(window, "video_window_plus_one_frame.png")
        if shown != round(position * 30) or shown != paused + 1:
            fail("after +1 frame to %.4f s from frame %d the picture shows frame %d" % (position, paused, shown),
                 read_log(home))
        click(*panel_point(window, 362, 23))
        second = strip_when("video_window_plus_two_frames.png", window, lambda n: n != shown)
        if second != shown + 1:
            fail("a second +1 frame shows frame %r after %d" % (second, shown), read_log(home))

        # A loop dragged in the scrub bar's loop band.
        _, wx, wy, w, h = window
        band_y = wy + h - PANEL + 8 + 4
        xdo("mousemove", wx + 200, band_y)
        time.sleep(0.2)
        xdo("mousedown", "1")
        for x in range(200, 420, 20):
            xdo("mousemove", wx + x, band_y)
            time.sleep(0.05)
        xdo("mouseup", "1")
        time.sleep(1.0)
        full, _ = window_shot(window, "video_window_scrub_bar_loop.png")
        crop_shot(full, "%dx%d+%d+%d" % (w, PANEL, wx, wy + h - PANEL), "video_window_scrub_bar.png")

        # Full screen and back.
        click(*panel_point(window, w - 8 - 56, 23))
        fs = window_when(window, lambda found: (found[3], found[4]) == (1280, 800))
        time.sleep(1.0)  # the picture follows the new size
        shot("video_window_full_screen.png")
        if fs is None or (fs[3], fs[4]) != (1280, 800):
            fail("full screen gives %r" % (fs,), read_log(home))
        key_to(fs, "Escape")
        back = window_when(window, lambda found: found[1:] == window[1:])
        if back is None or back[1:] != window[1:]:
            fail("Escape returned the window to %r, not %r" % (back, window), read_log(home))

        quit_program(home, p)
        print("ok: the video window plays, steps frames, sets a loop and goes full screen")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
