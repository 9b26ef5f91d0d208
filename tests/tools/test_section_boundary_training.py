"""The section boundary model's training: the committed table is what the committed cues give,
byte for byte, and the fit finds the cue that tells boundaries apart."""

import gzip
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TRAINER = os.path.join(ROOT, "tools", "training", "train_section_boundaries.py")
TABLE = os.path.join(ROOT, "src", "analysis", "sections", "SectionBoundaryTable.cpp")
CUES = ("level_share", "noise", "timbre")


def made_up_songs(count, seed):
    """Songs of 96 s with annotated boundaries every 24 s; candidates every 6 s, whose "timbre"
    cue is high at the annotated boundaries (and at a few others) and whose "noise" cue is noise."""
    rng = random.Random(seed)
    songs = []
    for n in range(count):
        truth = [[t, t + 24.0] for t in (0.0, 24.0, 48.0, 72.0)]
        candidates = []
        for t in range(6, 96, 6):
            on = t % 24 == 0
            timbre = (3.0 if on or rng.random() < 0.1 else 1.0) + rng.random()
            candidates.append([float(t), rng.random(), rng.random(), timbre])
        songs.append(dict(set="real made up" if n % 2 else "synth made up", song="song_%02d" % n, group="all",
                          truth=truth, truth_labels=["A", "B", "A", "B"], downbeats=[float(t) for t in range(0, 96, 2)],
                          shown=[0.0, 30.0, 60.0], end=96.0, candidates=candidates))
    return dict(cue_names=list(CUES), songs=songs)


def train(data_path, table_path):
    return subprocess.run([sys.executable, TRAINER, "--data", data_path, "--table", table_path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def weights_of(table_text):
    line = next(l for l in table_text.splitlines() if l.strip().startswith(".weight"))
    return [float(x.strip().rstrip("f")) for x in line.split("{")[1].split("}")[0].split(",")]


class SectionBoundaryTrainingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        try:
            import mir_eval  # noqa: F401
        except ImportError:
            raise unittest.SkipTest("needs Debian's python3-mir-eval")

    def test_the_committed_table_is_what_the_committed_cues_give(self):
        with tempfile.TemporaryDirectory() as out:
            table = os.path.join(out, "table.cpp")
            run = subprocess.run([sys.executable, TRAINER, "--table", table], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=300)
            self.assertEqual(run.returncode, 0, run.stderr.decode())
            with open(table, "rb") as made, open(TABLE, "rb") as committed:
                self.assertEqual(made.read(), committed.read(),
                                 "rerun tools/training/train_section_boundaries.py and commit its table")

    def test_the_fit_weighs_the_telling_cue_and_repeats_itself(self):
        with tempfile.TemporaryDirectory() as out:
            data = os.path.join(out, "cues.json.gz")
            with gzip.open(data, "wt", encoding="utf-8") as f:
                json.dump(made_up_songs(10, 7), f)
            tables = []
            for name in ("a.cpp", "b.cpp"):
                run = train(data, os.path.join(out, name))
                self.assertEqual(run.returncode, 0, run.stderr.decode())
                with open(os.path.join(out, name), encoding="utf-8") as f:
                    tables.append(f.read())
            self.assertEqual(tables[0], tables[1])
            weights = weights_of(tables[0])
            self.assertEqual(len(weights), len(CUES))
            self.assertGreater(weights[2], 0.0)
            self.assertGreater(weights[2], 3 * abs(weights[1]))
            self.assertIn('#include "analysis/sections/SectionBoundaryModel.h"', tables[0])

    def test_unreadable_data_is_an_error_and_writes_no_table(self):
        with tempfile.TemporaryDirectory() as out:
            broken = made_up_songs(4, 1)
            broken["songs"][0]["candidates"][0].pop()  # a row without its last cue
            cases = {"missing.json": None, "broken.json": broken, "empty.json": dict(cue_names=list(CUES), songs=[])}
            for name, content in cases.items():
                data = os.path.join(out, name)
                if content is not None:
                    with open(data, "w", encoding="utf-8") as f:
                        json.dump(content, f)
                table = os.path.join(out, name + ".cpp")
                run = train(data, table)
                self.assertEqual(run.returncode, 2, name)
                self.assertFalse(os.path.exists(table), name)


if __name__ == "__main__":
    unittest.main()
