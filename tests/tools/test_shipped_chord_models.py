"""Smoke evaluation of the shipped chord models: a handful of held-out songs, rendered with the
soundfont the training never used, must score at least the figures recorded when the models were
shipped, and digital silence must be "N" throughout. Models that do worse fail here; record their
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
RECORDED = {"root": 0.897, "majmin": 0.863, "mirex": 0.874, "seg": 0.894}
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


if __name__ == "__main__":
    unittest.main()
