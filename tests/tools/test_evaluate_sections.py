"""The section evaluation's scores and table, with a stand-in for lyrovant-analyze."""

import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "training"))

import evaluate_sections  # noqa: E402

EVALUATE = os.path.join(ROOT, "tools", "training", "evaluate_sections.py")

TRUTH = [(0.0, 0.5, "silence"), (0.5, 16.5, "verse"), (16.5, 32.5, "chorus"), (32.5, 48.5, "verse"),
         (48.5, 64.5, "chorus"), (64.5, 65.0, "silence")]

# Prints the song's truth as its sections, moved by SHIFT seconds; exits 1 for songs named "bad".
FAKE_ANALYZE = r'''#!/usr/bin/python3
import json, os, sys
audio = sys.argv[1]
assert sys.argv[2:4] in (["--section-method", "hierarchy"], ["--section-method", "novelty"]), sys.argv
if "bad" in os.path.basename(audio):
    sys.stderr.write("lyrovant-analyze: cannot read\n")
    sys.exit(1)
shift = float(os.environ.get("SHIFT", "0"))
rows = []
for line in open(os.path.splitext(audio)[0] + ".sections"):
    s, e, label = line.rstrip("\n").split("\t")
    rows.append([max(0.0, float(s) + shift), float(e) + shift, label])
rows[-1][1] = float(line.split("\t")[1])
print(json.dumps({"sections": rows, "section_levels": [rows[:1] + [[rows[1][0], rows[-1][1], "A"]], rows]}))
'''


def truth():
    return (np.asarray([(s, e) for s, e, _ in TRUTH]), [label for _, _, label in TRUTH])


class ScoreTest(unittest.TestCase):
    def test_table_of_cases(self):
        # Expected F@0.5, F@3 (trimmed), F@3 untrimmed and pairwise F; None: not checked.
        cases = [
            ("the truth itself", TRUTH, (1.0, 1.0, 1.0, 1.0)),
            ("boundaries 1 s late: found within 3 s, not within 0.5 s",
             [(0.0, 1.5, "silence"), (1.5, 17.5, "verse"), (17.5, 33.5, "chorus"), (33.5, 49.5, "verse"),
              (49.5, 64.9, "chorus"), (64.9, 65.0, "silence")], (None, 1.0, 1.0, None)),
            # Untrimmed, the song's start and end count: 2 of the 7 true boundaries, nothing wrong.
            ("one section for the whole song finds no boundary", [(0.0, 65.0, "A")], (0.0, 0.0, 4.0 / 9.0, None)),
            ("no sections at all", [], (0.0, 0.0, 0.0, 0.0)),
        ]
        for name, estimate, expected in cases:
            with self.subTest(name):
                intervals, labels = evaluate_sections.as_intervals([list(r) for r in estimate])
                figures = evaluate_sections.score(truth(), (intervals, labels))
                for key, want in zip(("f05", "f3", "f3_untrimmed", "pairwise"), expected):
                    if want is not None:
                        self.assertAlmostEqual(figures[key], want, places=6, msg=key)
                if name.startswith("boundaries"):
                    self.assertLess(figures["f05"], 1.0)
                if name.startswith("one section"):
                    self.assertLess(figures["pairwise"], 1.0)

    def test_silence_joins_the_first_and_last_sections(self):
        intervals, labels = evaluate_sections.join_silence(truth())
        self.assertEqual(labels, ["verse", "chorus", "verse", "chorus"])
        np.testing.assert_allclose(intervals, [(0.0, 16.5), (16.5, 32.5), (32.5, 48.5), (48.5, 65.0)])
        # Sections that start at 0 and end at the song's end then find every boundary.
        found = evaluate_sections.as_intervals([list(r) for r in zip(intervals[:, 0], intervals[:, 1], labels)])
        self.assertAlmostEqual(evaluate_sections.score((intervals, labels), found)["f05"], 1.0)
        self.assertLess(evaluate_sections.score(truth(), found)["f05"], 1.0)
        # A song without silence, or all silence, stays as it is.
        for rows in ([(0.0, 10.0, "verse")], [(0.0, 10.0, "silence")]):
            reference = (np.asarray([r[:2] for r in rows]), [r[2] for r in rows])
            self.assertEqual(evaluate_sections.join_silence(reference)[1], reference[1])


class TableTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="section-eval-")
        self.analyze = os.path.join(self.folder, "fake-analyze")
        with open(self.analyze, "w") as f:
            f.write(FAKE_ANALYZE)
        os.chmod(self.analyze, os.stat(self.analyze).st_mode | stat.S_IXUSR)
        self.corpus = os.path.join(self.folder, "eval")
        os.makedirs(self.corpus)
        for name in ("song_00000", "song_00001"):
            self.add_song(name)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def add_song(self, name):
        open(os.path.join(self.corpus, name + ".wav"), "wb").close()
        with open(os.path.join(self.corpus, name + ".sections"), "w") as f:
            f.write("".join("%.6f\t%.6f\t%s\n" % row for row in TRUTH))

    def evaluate(self, shift="0", *extra):
        env = dict(os.environ, SHIFT=shift)
        return subprocess.run([sys.executable, EVALUATE, "--corpus", self.corpus, "--analyze", self.analyze,
                               "--workers", "2"] + list(extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env, timeout=120)

    def test_perfect_sections_score_one_and_the_best_level_is_found(self):
        figures = os.path.join(self.folder, "figures.json")
        result = self.evaluate("0", "--json", figures)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        out = result.stdout.decode()
        self.assertTrue(out.startswith("Sections on 2 songs: boundary F within 0.5 s and 3 s"), out)
        # The stand-in gives the truth as written, silence included: perfect against it, while
        # the silence edges are extra boundaries once the silence is joined to the music.
        joined, kept = out.split("truth: silence joined to the first and last sections")[1].split(
            "truth: silence edges kept as boundaries")
        ones = r"\|\s+1\.000\s+1\.000\s+\|\s+1\.000\s+1\.000\s+\|\s+1\.000$"
        for row in ("default", "best level for boundaries", "novelty segmentation"):
            self.assertRegex(kept, re.compile("^" + row + ".*" + ones, re.M))
            self.assertRegex(joined, re.compile("^" + row + r".*\|\s+0\.\d+\s+0\.\d+\s+\|", re.M))
        with open(figures) as f:
            self.assertEqual(len(json.load(f)), 4)  # two songs, two methods

    def test_a_song_that_fails_scores_zero_and_is_named(self):
        self.add_song("bad_00002")
        result = self.evaluate()
        self.assertEqual(result.returncode, 1)
        out = result.stdout.decode()
        kept = out.split("truth: silence edges kept as boundaries")[1]
        self.assertRegex(kept, r"default .*\|\s+0\.667\s+0\.667\s+\|\s+0\.667\s+0\.667\s+\|\s+0\.667")
        self.assertRegex(kept, r"novelty segmentation .*\|\s+0\.667\s+0\.667\s+\|\s+0\.667\s+0\.667\s+\|\s+0\.667")
        self.assertIn("bad_00002.wav (hierarchy): lyrovant-analyze: cannot read", out)
        self.assertIn("failed on 2 run(s)", out)


if __name__ == "__main__":
    unittest.main()
