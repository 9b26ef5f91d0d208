"""Smoke evaluation of the shipped separation network: two held-out songs, rendered with the
soundfont the training never used, separated by the program's own separation (lyrovant-cli), must
gain at least the SDR over the mix recorded when the model was shipped. A retrained model that does
worse fails here; record its figures when it does better."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PY = "/usr/bin/python3"
MODEL = os.path.join(ROOT, "src", "resources", "assets4.dat")
CLI = os.environ.get("LYROVANT_CLI", os.path.join(ROOT, "build", "bin", "lyrovant-cli"))

# Median SDR improvement over the mix (dB) on the two songs below (seed 11, held-out soundfont,
# band styles so that every stem sounds in both, 30-40 s, the middle 20 s scored).
RECORDED = {"Drums": 13.9, "Bass": 10.3, "the rest": 6.0, "Vocals": 13.2}
TOLERANCE_DB = 0.5


class ShippedSeparationModelTest(unittest.TestCase):
    def test_held_out_songs_gain_at_least_the_recorded_figures(self):
        self.assertTrue(os.path.isfile(MODEL), "no shipped separation network at " + MODEL)
        self.assertTrue(os.path.isfile(CLI), "lyrovant-cli not built: " + CLI)
        with tempfile.TemporaryDirectory(prefix="lyrovant-separation-smoke-") as tmp:
            corpus = os.path.join(tmp, "eval")
            subprocess.run([PY, os.path.join(ROOT, "tools/corpus/generate_corpus.py"), "--out", corpus,
                            "--songs", "2", "--seed", "11", "--workers", "2", "--stems", "4", "--held-out",
                            "--styles", "rock,pop,funk", "--min-duration", "30", "--max-duration", "40"],
                           check=True, stdout=subprocess.DEVNULL)
            figures = os.path.join(tmp, "figures.json")
            subprocess.run([PY, os.path.join(ROOT, "tools/training/evaluate_separation.py"), "--corpus", corpus,
                            "--model", MODEL, "--cli", CLI, "--seconds", "20", "--workers", "2",
                            "--json", figures],
                           check=True, stdout=sys.stdout)
            with open(figures) as f:
                summary = json.load(f)["summary"]
        for stem, recorded in RECORDED.items():
            self.assertIn(stem, summary, "the smoke songs have no %s" % stem)
            gain = summary[stem]["improvement"]
            self.assertGreaterEqual(gain, recorded - TOLERANCE_DB,
                                    "%s fell from %+.2f dB to %+.2f dB over the mix" % (stem, recorded, gain))


if __name__ == "__main__":
    unittest.main()
