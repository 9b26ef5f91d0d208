#!/usr/bin/python3
"""The song's exports from the File menu of the real program: "Export Audio..." writes the click
song as FLAC at its length, and "Export Song as MusicXml..." writes a MusicXML score of its bars
(a chord sheet: the click song has no extracted notes). Each dialog is typed into, shown in a screenshot
and closed with Return.

Usage: app_export_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

SECONDS = 12


def main():
    home = tempfile.mkdtemp(prefix="lyrovant-gui-export-")
    try:
        song = gui.click_song(home, SECONDS)
        out = os.path.join(home, "exports")
        os.makedirs(out)
        s = gui.Session(home, song)
        s.wait_loaded()
        gui.close_start_up_tip(home)

        # Export Audio: the path typed without the format's extension gets it when Return is
        # pressed; Return then exports.
        gui.file_menu_item(s, 6)
        dialog = gui.find_window("Export Audio")
        if dialog is None:
            gui.fail("File > Export Audio... opened no dialog", gui.read_log(home))
        gui.type_path(dialog, (250, 138), os.path.join(out, "whole"))
        gui.window_shot(dialog, "export_audio_dialog_in_program.png")
        gui.key_to(dialog, "Return")
        flac = os.path.join(out, "whole.flac")
        if not gui.wait_file(flac) or not gui.wait_gone("Export Audio"):
            gui.fail("the audio export wrote no %s" % flac, gui.read_log(home))
        time.sleep(2)  # the file is moved into place complete; let the writer finish its log
        length = float(subprocess.run(["soxi", "-D", flac], capture_output=True, text=True, check=True).stdout)
        if abs(length - SECONDS) > 0.05:
            gui.fail("the exported song lasts %.3f s, not %d s" % (length, SECONDS), gui.read_log(home))

        # Export Song as MusicXml: a bare file name is refused; a full path is written.
        gui.file_menu_item(s, 5)
        dialog = gui.find_window("Export Song as MusicXML")
        if dialog is None:
            gui.fail("File > Export Song as MusicXml... opened no dialog", gui.read_log(home))
        score = os.path.join(out, "score.musicxml")
        gui.type_path(dialog, (200, 57), score)
        gui.window_shot(dialog, "export_musicxml_dialog_in_program.png")
        gui.key_to(dialog, "Return")
        if not gui.wait_file(score, 20) or not gui.wait_gone("Export Song as MusicXML"):
            gui.fail("the MusicXML export wrote no %s" % score, gui.read_log(home))
        root = ET.parse(score).getroot()
        measures = root.findall("part/measure")
        if root.tag != "score-partwise" or len(measures) < SECONDS // 2 - 1:
            gui.fail("the score holds %d measures" % len(measures), open(score).read()[:2000])
        if root.find("part-list/score-part/part-name").text != "Chords":
            gui.fail("the score is no chord sheet", open(score).read()[:2000])
        s.quit()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
