"""Smoke evaluation of the shipped chord models: a handful of held-out songs, rendered with the
soundfont the training never used, must score at least the figures recorded when the models were
shipped, digital silence must be "N" throughout, and one song must be read as well at
A4 = 430 and 452 Hz as at 440 Hz. Models that do worse fail here; record their
figures when they do better.

LYROVANT_ANALYZE names the program (it embeds src/resources/models/chordmodels.bin)."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PY = "/usr/bin/python3"
ANALYZE = os.environ.get("LYROVANT_ANALYZE")

# The shipped models on the four songs below (seed 9, held-out soundfont, 30-45 s),
# length-weighted over the songs.
RECORDED = {"root": 0.897, "majmin": 0.871, "mirex": 0.875, "seg": 0.918}
TOLERANCE = 0.02


@unittest.skipIf(not ANALYZE, "LYROVANT_ANALYZE is not set")
class ShippedChordModelsTest(unittest.TestCase):
    def test_held_out_songs_score_at_least_the_recorded_figures(self):
        with tempfile.TemporaryDirectory(prefix="lyrovant-chord-smoke-") as tmp:
            corpus = os.path.join(tmp, "eval")
            subprocess.run([PY, os.path.join(ROOT, "tools/corpus/generate_corpus.py"), "--out", corpus,
                            "--songs", "4", "--seed", "9", "--workers", "3", "--held-out",
                            "--min-duration", "30", "--max-duration", "45"],
                           check=True, stdout=subprocess.DEVNULL)
            figures = os.path.join(tmp, "figures.json")
            subprocess.run([PY, os.path.join(ROOT, "tools/training/evaluate_chords.py"), "--corpus", corpus,
                            "--analyze", ANALYZE, "--chords-only", "--silence", "--workers", "3",
                            "--json", figures], check=True, stdout=sys.stdout)
            with open(figures) as f:
                table = json.load(f)["figures"]
        for measure, recorded in RECORDED.items():
            self.assertGreaterEqual(table[measure], recorded - TOLERANCE,
                                    "%s fell from %.3f to %.3f" % (measure, recorded, table[measure]))
        self.assertEqual(table["n_on_silence"], 1.0, "silence is not labelled N throughout")

    def test_a_song_detuned_to_430_or_452_hz_is_read_as_well_as_at_440(self):
        # One held-out song (seed 7, 77.5 s: rock, clean guitar, clarinet lead) at A4 = 430, 440
        # and 452 Hz. The song of the same seed in the rich vocabulary is no fair test: the
        # soundfont's violin in it sounds 8 cents sharp, so at 452 Hz it really lies 55 cents
        # above 440 Hz, nearer the next semitone than this one.
        majmin = {}
        with tempfile.TemporaryDirectory(prefix="lyrovant-chord-tuning-") as tmp:
            renders = {}
            for cents in ("-39.8", "0", "46.6"):
                folder = os.path.join(tmp, "c" + cents)
                renders[cents] = (folder, subprocess.Popen(
                    [PY, os.path.join(ROOT, "tools/corpus/generate_corpus.py"), "--out", folder, "--songs", "1",
                     "--seed", "7", "--held-out", "--min-duration", "60", "--max-duration", "90",
                     "--tuning-cents", cents], stdout=subprocess.DEVNULL))
            for cents, (folder, render) in renders.items():
                self.assertEqual(render.wait(), 0, "the song at %s cents was not rendered" % cents)
                figures = os.path.join(folder, "figures.json")
                subprocess.run([PY, os.path.join(ROOT, "tools/training/evaluate_chords.py"), "--corpus", folder,
                                "--analyze", ANALYZE, "--chords-only", "--workers", "1", "--json", figures],
                               check=True, stdout=subprocess.DEVNULL)
                with open(figures) as f:
                    majmin[cents] = json.load(f)["figures"]["majmin"]
        self.assertLessEqual(max(majmin.values()) - min(majmin.values()), 0.02, majmin)
        self.assertGreaterEqual(min(majmin.values()), RECORDED["majmin"] - TOLERANCE, majmin)


if __name__ == "__main__":
    unittest.main()
