#!/usr/bin/python3
"""Extracts the notes of a melody in the real program and exports them as MIDI. The song is one
line of sawtooth notes; the Edit menu's "Extract Notes (one melody line)" runs the note analyser,
the notes lane comes up with one marker per note, named by its pitch, and "Export Notes as
MIDI..." writes them through the file chooser. The MIDI file holds the melody's notes at their
times (ticks at 960 a quarter note and the file's tempo). The File menu's "Export Song as
MusicXml..." offers the extracted notes as the score's "Notes" part, which holds the melody's
pitches. Screenshots: the Edit menu, the notes lane with the notes, the file chooser, the MusicXML
export dialog.

Usage: app_note_extraction_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import math
import os
import shutil
import struct
import sys
import tempfile
import time
import wave
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

EDIT_MENU_X = 80  # the "Edit" title of the menu bar, from the window's left edge
RATE = 44100
# (start, end, MIDI note): a phrase with steps, a leap, a repeat after a rest.
MELODY = [(1.0, 1.5, 67), (1.5, 2.0, 69), (2.0, 2.5, 71), (2.5, 3.5, 74), (4.0, 4.5, 72), (4.5, 5.0, 71),
          (5.0, 6.0, 67), (6.5, 7.0, 67), (7.0, 8.0, 62)]
SECONDS = 10


def melody_song(home):
    """The melody as a mono WAV in home, with a silent sound device; returns its path."""
    song = os.path.join(home, "music", "melody.wav")
    os.makedirs(os.path.dirname(song))
    samples = [0.0] * (SECONDS * RATE)
    for start, end, note in MELODY:
        f0 = 440.0 * 2 ** ((note - 69) / 12.0)
        harmonics = int(6000 / f0)
        first, n = int(start * RATE), int((end - start) * RATE)
        for i in range(n):
            t = i / RATE
            ramp = min(1.0, i / (0.005 * RATE), (n - i) / (0.005 * RATE))
            samples[first + i] += 0.25 * ramp * sum(math.sin(2 * math.pi * k * f0 * t) / k for k in range(1, harmonics + 1))
    with wave.open(song, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))
    gui.silence_audio(home)
    return song


def edit_menu_item(s, downs, shot_name):
    """Opens the Edit menu, takes its picture, moves down `downs` enabled items and chooses it."""
    ox, oy = s.origin
    gui.xdo("windowfocus", "--sync", s.window)
    gui.xdo("mousemove", ox + EDIT_MENU_X, oy + 11)
    time.sleep(0.2)
    gui.xdo("click", "1")
    time.sleep(0.8)
    path = gui.shot(shot_name)
    gui.crop_shot(path, "420x420+%d+%d" % (ox + EDIT_MENU_X - 30, oy + 20), shot_name.replace(".png", "_crop.png"))
    for _ in range(downs):
        gui.xdo("key", "Down")
        time.sleep(0.1)
    gui.xdo("key", "Return")
    time.sleep(0.3)


def read_midi(path):
    """(seconds, note) of every note-on of a MIDI file, through its own tempo (mido)."""
    import mido
    midi = mido.MidiFile(path)
    notes, now = [], 0.0
    for message in midi:  # iterating a file yields delta times in seconds
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            notes.append((now, message.note))
    return midi.ticks_per_beat, notes


def score_part_pitches(path, name):
    """MIDI notes of the part called name in a MusicXML score, a tied note once; None without it."""
    root = ET.parse(path).getroot()
    ids = [p.get("id") for p in root.findall("part-list/score-part") if p.findtext("part-name") == name]
    if not ids:
        return None
    steps = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
    pitches = []
    for note in root.find("part[@id='%s']" % ids[0]).iter("note"):
        pitch = note.find("pitch")
        if pitch is None or note.find("tie[@type='stop']") is not None or note.find("chord") is not None:
            continue
        pitches.append(12 * (int(pitch.findtext("octave")) + 1) + steps[pitch.findtext("step")]
                       + int(pitch.findtext("alter") or 0))
    return pitches


def found_in_order(expected, got):
    """How many of expected appear in got in the same order."""
    found, at = 0, 0
    for note in expected:
        while at < len(got) and got[at] != note:
            at += 1
        if at < len(got):
            found += 1
            at += 1
    return found


def main():
    os.makedirs(gui.SHOTS, exist_ok=True)
    home = tempfile.mkdtemp(prefix="lyrovant-gui-note-extraction-")
    try:
        song = melody_song(home)
        s = gui.open_song(home, song)
        ox, oy = s.origin
        log = lambda: gui.read_log(home)  # noqa: E731
        work_area = "1200x%d+%d+%d" % (gui.WORK_AREA_BOTTOM - gui.WORK_AREA_TOP, ox, oy + gui.WORK_AREA_TOP)
        before = gui.shot("note_extraction_before.png")

        # Edit menu: the first enabled items are "Keys navigate notes" and "Extract Notes (one
        # melody line)" (undo, redo and the clipboard commands have nothing to act on yet).
        edit_menu_item(s, 2, "note_extraction_edit_menu.png")
        if not gui.wait_log(home, s.p, "Extract Notes: ", timeout=60):
            gui.fail("choosing \"Extract Notes\" extracted nothing", log())
        message = [l for l in log().splitlines() if "Extract Notes: " in l][-1]
        if "notes extracted (one melody line)" not in message:
            gui.fail("the extraction did not find the melody: %s" % message, log())
        shown, change = gui.shot_when_changed(before, "note_extraction_lane.png", work_area, 0.002)
        gui.crop_shot(shown, work_area, "note_extraction_lane_crop.png")
        if change < 0.002:
            gui.fail("the notes lane did not come up with the notes (%.4f)" % change, log())

        # Export: the same menu, where "Undo Extract Notes" now leads, two items further on
        # ("Export Notes as MIDI..."), then the file chooser.
        target = os.path.join(home, "music", "melody.mid")  # the chooser offers the song's name in its folder
        edit_menu_item(s, 4, "note_extraction_edit_menu_export.png")
        chooser = gui.find_window("Export Notes as MIDI...", timeout=15)
        if chooser is None:
            gui.fail("\"Export Notes as MIDI...\" opened no file chooser", log())
        time.sleep(0.8)
        gui.window_shot(chooser, "note_extraction_file_chooser.png")
        _, cx, cy, cw, ch = chooser
        gui.xdo("mousemove", cx + cw - 55, cy + ch - 24)  # "Save", at the chooser's bottom right
        time.sleep(0.2)
        gui.xdo("click", "1")
        deadline = time.time() + 15
        while time.time() < deadline and not os.path.exists(target):
            time.sleep(0.2)
        if not os.path.exists(target):
            gui.fail("the MIDI file was not written", log())
        time.sleep(0.5)

        ticks, notes = read_midi(target)
        if ticks != 960:
            gui.fail("the MIDI file counts %d ticks a quarter note, not 960" % ticks, log())
        found = 0
        for start, _, note in MELODY:
            if any(abs(t - start) <= 0.05 and n == note for t, n in notes):
                found += 1
        if found < len(MELODY) - 1 or len(notes) > len(MELODY) + 1:
            gui.fail("the MIDI file holds %s for the melody %s" % (notes, MELODY), log())

        # MusicXML from the File menu: the dialog's track list offers the extracted notes (checked).
        gui.file_menu_item(s, 5)
        dialog = gui.find_window("Export Song as MusicXML")
        if dialog is None:
            gui.fail("File > Export Song as MusicXml... opened no dialog", log())
        score = os.path.join(home, "music", "melody.musicxml")
        gui.type_path(dialog, (200, 57), score)
        gui.window_shot(dialog, "note_extraction_musicxml_dialog.png")
        gui.key_to(dialog, "Return")
        if not gui.wait_file(score, 20) or not gui.wait_gone("Export Song as MusicXML"):
            gui.fail("the MusicXML export wrote no %s" % score, log())
        pitches = score_part_pitches(score, "Notes")
        melody = [note for _, _, note in MELODY]
        if pitches is None:
            gui.fail("the score has no \"Notes\" part", open(score).read()[:3000])
        if found_in_order(melody, pitches) < len(melody) - 1 or len(pitches) > len(melody) + 1:
            gui.fail("the score's notes are %s for the melody %s" % (pitches, melody), open(score).read()[:3000])
        s.quit()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
