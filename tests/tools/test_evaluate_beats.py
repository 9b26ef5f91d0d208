"""The beat evaluation's table on two generated songs."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "training"))

import beat_corpus  # noqa: E402
import evaluate_beats  # noqa: E402

GENERATOR = os.path.join(ROOT, "tools", "corpus", "generate_corpus.py")
EVALUATE = os.path.join(ROOT, "tools", "training", "evaluate_beats.py")
TEST_MODELS = os.path.join(ROOT, "tests", "analysis", "beats", "make_test_beat_model.py")
CLI = os.environ.get("LYROVANT_CLI", beat_corpus.default_cli())

ROWS = ["network + decoder", "older estimator", "aubio beat"]
NUMBER = r"(?:[01]\.\d{3}|    -)"


class TempoRelationTest(unittest.TestCase):
    """A missed tempo is named by the metrical level the tracker followed, within the same 4 %."""

    def test_levels(self):
        cases = [
            ("found", 120.0, 123.0, "found"),
            ("just inside the tolerance", 100.0, 96.1, "found"),
            ("just outside it", 100.0, 95.5, "other"),
            ("double", 53.1, 107.7, "double"),
            ("half", 192.0, 95.7, "half"),
            ("bar of a waltz", 200.7, 67.1, "third"),
            ("three beats per beat", 60.0, 181.0, "triple"),
            ("quarters through a 6/8 section", 73.9, 110.0, "3:2"),
            ("dotted quarters through a 3/4 section", 90.0, 60.5, "2:3"),
            ("no level", 100.0, 125.0, "other"),
            ("no estimate", 100.0, 0.0, "none"),
            ("no truth", 0.0, 100.0, "none"),
        ]
        for name, ref, est, expected in cases:
            with self.subTest(name):
                self.assertEqual(evaluate_beats.tempo_relation(ref, est), expected)

    def test_score_marks_only_found_tempi_ok(self):
        beats = np.arange(0.0, 30.0, 0.5)
        found = evaluate_beats.score(beats, beats)
        doubled = evaluate_beats.score(beats, np.arange(0.0, 30.0, 0.25))
        self.assertEqual((found["tempo_ok"], found["tempo_relation"]), (True, "found"))
        self.assertEqual((doubled["tempo_ok"], doubled["tempo_relation"]), (False, "double"))


@unittest.skipUnless(os.path.isfile(CLI) and os.path.isfile("/usr/bin/aubio"), "needs lyrovant-cli and aubio")
class EvaluateBeatsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="beat-eval-")
        cls.corpus = os.path.join(cls.folder, "eval")
        subprocess.run([sys.executable, GENERATOR, "--out", cls.corpus, "--songs", "2", "--seed", "4",
                        "--min-duration", "12", "--max-duration", "16", "--workers", "2", "--held-out"],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        cls.model = os.path.join(cls.folder, "onset.onnx")
        subprocess.run([sys.executable, TEST_MODELS, "onset", cls.model], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def evaluate(self, *extra):
        return subprocess.run([sys.executable, EVALUATE, "--corpus", self.corpus, "--cli", CLI, "--workers", "4"]
                              + list(extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)

    def test_table_has_three_trackers_side_by_side_over_the_style_groups(self):
        figures = os.path.join(self.folder, "figures.json")
        result = self.evaluate("--model", self.model, "--json", figures)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        table, details = result.stdout.decode().rstrip("\n").split("\n\n")
        lines = table.split("\n")

        self.assertRegex(lines[0], r"^Beat tracking on 2 held-out songs: F-measure \(\+-70 ms\), CMLt, AMLt")
        rows = beat_corpus.read_manifest(self.corpus)
        drums = sum(r["drums"] == "1" for r in rows)
        changes = sum("," in r["meters"] for r in rows)
        groups = [g.strip() for g in lines[1].split("|")[1:]]
        self.assertEqual(groups, ["with drums (%d)" % drums, "without drums (%d)" % (2 - drums),
                                  "meter changes (%d)" % changes, "all (2)"])
        self.assertEqual([c.split() for c in lines[2].split("|")[1:]], [["F", "CMLt", "AMLt"]] * 4)
        self.assertEqual(len(lines), 6, lines)  # no failure note: every tracker ran on every song
        for line, name in zip(lines[3:], ROWS):
            label, *cells = line.split("|")
            self.assertEqual(label.strip(), name)
            self.assertEqual(len(cells), 4)
            for cell in cells:
                self.assertRegex(cell, r"^ +%s %s %s ?$" % (NUMBER, NUMBER, NUMBER))
        # Every column of the header lines up with the rows.
        self.assertEqual({len(line) for line in lines[1:]}, {len(lines[1])})

        with open(figures) as f:
            saved = json.load(f)
        self.assertEqual(saved["songs"], 2)
        all_f = float(re.split(r"\s+", lines[3].split("|")[4].strip())[0])
        self.assertAlmostEqual(saved["table"]["network"]["all"]["F"], all_f, places=3)

        # Below the table: F and AMLt per style, then the share of songs whose tempo was found.
        details = details.split("\n")
        styles = sorted({r["style"] for r in rows})
        self.assertEqual(details[0], "F / AMLt by style: " + " | ".join(
            "%s (%d)" % (st, sum(r["style"] == st for r in rows)) for st in styles))
        for line, name in zip(details[1:4], ROWS):
            label, *cells = line.split("|")
            self.assertEqual((label.strip(), len(cells)), (name, len(styles)))
        self.assertRegex(details[4], r"^tempo within 4 %% of the truth: network \+ decoder %s, " % NUMBER)
        found = saved["tempo_found"]["network"]
        self.assertIn("network + decoder %.3f" % found, details[4])
        songs_ok = sum(s["tempo_ok"] for s in saved["per_song"] if s["tracker"] == "network")
        self.assertAlmostEqual(found, songs_ok / 2.0)

    def test_song_list_gives_each_songs_tempo_against_the_truth(self):
        result = self.evaluate("--model", self.model, "--trackers", "network", "--songs")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        lines = result.stdout.decode().rstrip("\n").split("\n")
        start = [i for i, line in enumerate(lines) if line.startswith("song ")][0]
        self.assertEqual(len(lines) - start - 1, 2)
        for line, row in zip(lines[start + 1:], beat_corpus.read_manifest(self.corpus)):
            fields = line.split()
            self.assertEqual(fields[:3], [row["name"], row["style"], "network"])
            # The truth column is the reference's median beat period, the first 5 s left out.
            times = np.asarray(beat_corpus.read_beats(os.path.join(self.corpus, row["name"] + ".beats")))
            truth = 60.0 / np.median(np.diff(times[times >= 5.0]))
            self.assertAlmostEqual(float(fields[3]), truth, delta=0.05)

    def test_tracker_that_fails_scores_zero_and_is_counted(self):
        broken = os.path.join(self.folder, "broken.onnx")
        with open(broken, "w") as f:
            f.write("not a network")
        result = self.evaluate("--model", broken)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        lines = result.stdout.decode().rstrip("\n").split("\n\n")[0].split("\n")
        self.assertTrue(lines[3].startswith("network + decoder"))
        self.assertEqual(re.findall(r"\d\.\d{3}", lines[3].split("|")[4]), ["0.000"] * 3)
        self.assertEqual(lines[-1], "songs a tracker failed on (scored 0): network 2")

    def test_missing_model_or_corpus_is_one_error_line(self):
        cases = [
            ("missing model", ["--model", os.path.join(self.folder, "none.onnx")], "beat model not found"),
            ("missing corpus", ["--model", self.model, "--corpus", os.path.join(self.folder, "nothing")],
             "no such corpus folder"),
        ]
        for name, extra, message in cases:
            with self.subTest(name):
                result = self.evaluate(*extra)
                self.assertEqual(result.returncode, 1)
                error = result.stderr.decode().strip()
                self.assertIn(message, error)
                self.assertNotIn("\n", error)
                self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main()
