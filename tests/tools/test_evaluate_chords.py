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
    sys.exit(77)

# song: (reference .lab lines, .key, what the stand-in answers: chords and key, or None to fail)
SONGS = {
    "right": (["0 2 N", "2 6 C:maj", "6 10 A:min"], "C\tmajor",
              ([[0, 2, "N"], [2, 6, "C:maj"], [6, 10, "A:min"]], "C major")),
    "half": (["0 4 G:maj", "4 8 E:min"], "E\tminor",
             ([[0, 4, "G:maj"], [4, 8, "E:maj"]], "E major")),
    "broken": (["0 4 D:maj"], "D\tmajor", None),
}


class EvaluateChordsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="chord-eval-")
        answers = {}
        for name, (lab, key, answer) in SONGS.items():
            stem = os.path.join(self.folder, name)
            with open(stem + ".wav", "wb") as f:
                f.write(b"RIFF")
            with open(stem + ".lab", "w") as f:
                f.write("\n".join(lab) + "\n")
            with open(stem + ".key", "w") as f:
                f.write(key + "\n")
            answers[stem + ".wav"] = answer
        self.analyze = os.path.join(self.folder, "analyze")
        with open(self.analyze, "w") as f:
            f.write("#!%s\nimport json, sys\nanswers = %r\nanswer = answers[sys.argv[1]]\n"
                    "if answer is None:\n    print('cannot read it', file=sys.stderr)\n    sys.exit(1)\n"
                    "print(json.dumps({'chords': answer[0], 'key': answer[1]}))\n" % (sys.executable, answers))
        os.chmod(self.analyze, os.stat(self.analyze).st_mode | stat.S_IEXEC)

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
