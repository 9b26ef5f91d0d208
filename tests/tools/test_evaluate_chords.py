"""The chord evaluation's figures on a small corpus folder, with a stand-in for lyrovant-analyze
whose answers are known, so that every column can be checked by hand."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EVALUATE = os.path.normpath(os.path.join(HERE, "..", "..", "tools", "training", "evaluate_chords.py"))

try:
    import mir_eval  # noqa: F401
except ImportError:
    print("mir_eval is not installed")
    sys.exit(77)  # skipped; a failure where every test must run (see run_unittests.py)

# song: (reference .lab lines, .key, what the stand-in answers: chords and key, or None to fail)
SONGS = {
    "right": (["0 2 N", "2 6 C:maj", "6 10 A:min"], "C\tmajor",
              ([[0, 2, "N"], [2, 6, "C:maj"], [6, 10, "A:min"]], "C major")),
    "half": (["0 4 G:maj", "4 8 E:min"], "E\tminor",
             ([[0, 4, "G:maj"], [4, 8, "E:maj"]], "E major")),
    "broken": (["0 4 D:maj"], "D\tmajor", None),
}


# Root errors: an inversion named as the chord of its bass note, a chord called "N" right after a
# change, and a chord a fifth away.
ERROR_SONGS = {
    "errors": (["0 4 C:maj/3", "4 8 G:7", "8 10 A:min"], "C\tmajor",
               ([[0, 4, "E:min"], [4, 6, "N"], [6, 8, "G:7"], [8, 10, "E:min"]], "C major")),
}


def make_corpus(folder, songs):
    """Song stand-ins with their truth, and an analyze stand-in answering as `songs` says."""
    answers = {}
    for name, (lab, key, answer) in songs.items():
        stem = os.path.join(folder, name)
        with open(stem + ".wav", "wb") as f:
            f.write(b"RIFF")
        with open(stem + ".lab", "w") as f:
            f.write("\n".join(lab) + "\n")
        with open(stem + ".key", "w") as f:
            f.write(key + "\n")
        answers[stem + ".wav"] = answer
    analyze = os.path.join(folder, "analyze")
    with open(analyze, "w") as f:
        f.write("#!%s\nimport json, sys\nanswers = %r\nanswer = answers[sys.argv[1]]\n"
                "if answer is None:\n    print('cannot read it', file=sys.stderr)\n    sys.exit(1)\n"
                "print(json.dumps({'chords': answer[0], 'key': answer[1]}))\n" % (sys.executable, answers))
    os.chmod(analyze, os.stat(analyze).st_mode | stat.S_IEXEC)
    return analyze


class EvaluateChordsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="chord-eval-")
        self.analyze = make_corpus(self.folder, SONGS)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_figures_weigh_songs_by_length_and_count_failures_as_zero(self):
        figures_file = os.path.join(self.folder, "figures.json")
        result = subprocess.run([sys.executable, EVALUATE, "--corpus", self.folder, "--analyze", self.analyze,
                                 "--json", figures_file], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("chord recognition on 3 songs", result.stdout)
        self.assertIn("failed on 1 songs: broken.wav: cannot read it", result.stdout)
        with open(figures_file) as f:
            figures = json.load(f)["figures"]
        # Lengths 10, 8 and 4 s: "right" scores 1, "half" 1 on roots and 0.5 on majmin, "broken" 0.
        self.assertAlmostEqual(figures["root"], (10 + 8) / 22.0, places=6)
        self.assertAlmostEqual(figures["majmin"], (10 + 4) / 22.0, places=6)
        self.assertAlmostEqual(figures["majmin_inv"], (10 + 4) / 22.0, places=6)
        # E:maj for E:min still has the right bass note; N for no chord is not counted.
        self.assertAlmostEqual(figures["bass"], (10 + 8) / 22.0, places=6)
        self.assertAlmostEqual(figures["no_chord"], 1.0)
        self.assertAlmostEqual(figures["key"], 1 / 3.0)
        # "half" names the parallel key (0.2), "broken" none.
        self.assertAlmostEqual(figures["key_weighted"], (1 + 0.2) / 3.0)
        self.assertIn("key: weighted score 0.400; right 1, parallel 1", result.stdout)

    def test_wrong_keys_are_told_apart_by_how_they_relate_to_the_right_one(self):
        sys.path.insert(0, os.path.dirname(EVALUATE))
        import evaluate_chords
        cases = [("C\tmajor", "C major", "right", 1.0), ("B\tmajor", "E major", "fifth below", 0.0),
                 ("A:maj", "E major", "fifth above", 0.5), ("A\tmajor", "F# minor", "relative", 0.3),
                 ("G\tminor", "Bb major", "relative", 0.3), ("D\tminor", "D major", "parallel", 0.2),
                 ("Eb\tmajor", "D# major", "right", 1.0), ("F\tmajor", "Ab major", "other", 0.0),
                 ("F\tmajor", "", "other", 0.0)]
        for ref, est, relation, score in cases:
            with self.subTest(ref=ref, est=est):
                self.assertEqual(evaluate_chords.key_relation(ref, est), relation)
                self.assertAlmostEqual(evaluate_chords.weighted_key_score(ref, est), score)

    def test_chord_methods_add_columns_and_reach_the_program(self):
        log = os.path.join(self.folder, "arguments.log")
        with open(self.analyze) as f:
            script = f.read()
        with open(self.analyze, "w") as f:
            f.write(script.replace("answer = answers", "open(%r, 'a').write(' '.join(sys.argv[2:]) + '\\n')\n"
                                                       "answer = answers" % log))
        result = subprocess.run([sys.executable, EVALUATE, "--corpus", self.folder, "--analyze", self.analyze,
                                 "--workers", "1", "--methods", "bass=bass,templates=templates"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("| measure | models | bass | templates |", result.stdout)
        self.assertIn("| bass | 0.818 | 0.818 | 0.818 |", result.stdout)
        # Three songs a column; the built-in models' column passes no option.
        with open(log) as f:
            calls = sorted(f.read().splitlines())
        self.assertEqual(calls, [""] * 3 + ["--chord-method bass"] * 3 + ["--chord-method templates"] * 3)

    def test_root_errors_are_split_by_quality_and_by_what_was_named_instead(self):
        folder = tempfile.mkdtemp(prefix="chord-eval-errors-")
        try:
            analyze = make_corpus(folder, ERROR_SONGS)
            result = subprocess.run([sys.executable, EVALUATE, "--corpus", folder, "--analyze", analyze, "--errors"],
                                    capture_output=True, text=True, timeout=60)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        # quality | share of time | root right | wrong s | N | bass | 4th/5th | 3rd | other | near a change
        self.assertIn("| maj/3 | 0.400 | 0.000 | 4.0 | 0.0 | 4.0 | 0.0 | 0.0 | 0.0 | 0.3 |", lines)
        self.assertIn("| 7 | 0.400 | 0.500 | 2.0 | 2.0 | 0.0 | 0.0 | 0.0 | 0.0 | 0.3 |", lines)
        self.assertIn("| min | 0.200 | 0.000 | 2.0 | 0.0 | 0.0 | 2.0 | 0.0 | 0.0 | 0.3 |", lines)
        self.assertIn("| all | 1.000 | 0.200 | 8.0 | 2.0 | 4.0 | 2.0 | 0.0 | 0.0 | 0.9 |", lines)
        # Changes at 4 and 8 s: 1.2 s of the 10 s lie within 0.3 s of one.
        self.assertIn("within 0.3 s of a reference chord change: 0.120 of the chord time, 0.113 of the wrong time",
                      lines)

    def test_an_empty_folder_is_an_error(self):
        empty = tempfile.mkdtemp(prefix="chord-eval-empty-")
        try:
            result = subprocess.run([sys.executable, EVALUATE, "--corpus", empty, "--analyze", self.analyze],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertIn("no songs", result.stderr)
        finally:
            shutil.rmtree(empty, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
