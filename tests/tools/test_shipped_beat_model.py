"""Smoke evaluation of the shipped beat network: a handful of held-out songs, rendered with the
soundfont the training never used, must score at least the figures recorded when the model was
shipped. A retrained model that does worse fails here; record its figures when it does better."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PY = "/usr/bin/python3"
MODEL = os.path.join(ROOT, "src", "resources", "models", "beats.onnx")

# Network + decoder on the four songs below (seed 7, held-out soundfont, 30-45 s), all songs.
RECORDED = {"F": 0.988, "CMLt": 0.976, "AMLt": 0.976}
TOLERANCE = 0.02


class ShippedBeatModelTest(unittest.TestCase):
    def test_held_out_songs_score_at_least_the_recorded_figures(self):
        self.assertTrue(os.path.isfile(MODEL), "no shipped beat network at " + MODEL)
        with tempfile.TemporaryDirectory(prefix="lyrovant-beat-smoke-") as tmp:
            corpus = os.path.join(tmp, "eval")
            subprocess.run([PY, os.path.join(ROOT, "tools/corpus/generate_corpus.py"), "--out", corpus,
                            "--songs", "4", "--seed", "7", "--workers", "4", "--held-out",
                            "--min-duration", "30", "--max-duration", "45"],
                           check=True, stdout=subprocess.DEVNULL)
            figures = os.path.join(tmp, "figures.json")
            subprocess.run([PY, os.path.join(ROOT, "tools/training/evaluate_beats.py"), "--corpus", corpus,
                            "--model", MODEL, "--workers", "4", "--json", figures],
                           check=True, stdout=sys.stdout)
            with open(figures) as f:
                table = json.load(f)["table"]["network"]["all"]
        for measure, recorded in RECORDED.items():
            self.assertGreaterEqual(table[measure], recorded - TOLERANCE,
                                    "%s fell from %.3f to %.3f" % (measure, recorded, table[measure]))


if __name__ == "__main__":
    unittest.main()
