"""The evaluation command: its figures on stand-in answers, and one run through the program's
own analysis, aubio and essentia.js on four generated held-out songs (those of the beat
network's smoke evaluation, where it tracks every song at its tempo) and the real recording the
repository keeps (tests/tools/recordings)."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "quality"))
sys.dont_write_bytecode = True
import evaluate_analysis  # noqa: E402
import peers  # noqa: E402
import song_scores  # noqa: E402

PY = "/usr/bin/python3"
RECORDINGS = os.path.join(ROOT, "tests", "tools", "recordings")
ANALYZE = os.environ.get("LYROVANT_ANALYZE", "")


class FakeTruth:
    """A song of 40 beats at 120 BPM in 4/4 whose key is A minor, with one chord throughout."""

    def __init__(self):
        self.beats = np.arange(40) * 0.5
        self.downbeats = self.beats[::4]
        self.meter = "4/4"
        self.info = {}
        self.key = "A\tminor"
        self.lab = (np.array([[0.0, 20.0]]), ["A:min"])
        self.sections = None


class SongFiguresTest(unittest.TestCase):
    def test_tempo_at_another_level_counts_only_up_to_the_level(self):
        truth = FakeTruth()
        for beats, acc1, acc2 in ((truth.beats, True, True), (np.arange(80) * 0.25, False, True),
                                  (np.arange(27) * 0.75, False, False), ([], False, False)):
            t = song_scores.tempo_figures(truth, beats)
            self.assertEqual((t["acc1"], t["acc2"]), (acc1, acc2), t)

    def test_a_recording_with_only_its_tempo_known(self):
        truth = FakeTruth()
        truth.beats, truth.info = None, {"tempo": 90}
        self.assertTrue(song_scores.tempo_figures(truth, np.arange(12) * (60 / 180.0))["acc2"])
        self.assertIsNone(song_scores.beat_figures(truth, [1.0, 2.0]))

    def test_the_program_answer_right_in_every_analysis(self):
        truth = FakeTruth()
        answer = dict(beats=list(truth.beats), downbeats=list(truth.downbeats), time_signatures=[[0.0, "4/4"]],
                      key="A minor", chords=[[0.0, 20.0, "A:min"]])
        f = song_scores.program_figures(truth, answer)
        self.assertEqual((f["beats"]["F"], f["bars"]["F"], f["bars"]["meter_right"]), (1.0, 1.0, True))
        self.assertEqual((f["key"]["weighted"], f["key"]["relation"]), (1.0, "right"))
        self.assertEqual(f["chords"]["majmin"], 1.0)
        wrong = song_scores.key_figures("A\tminor", "C major")
        self.assertEqual((wrong["weighted"], wrong["relation"]), (0.3, "relative"))

    def test_a_meter_of_eighths_is_counted_in_its_beats(self):
        eighths = list(np.arange(-1, 60) * 0.5)  # the grid's eighths at 120 BPM
        for meter, bar, felt in (("6/8", 3.0, 1.5), ("12/8", 6.0, 1.5), ("8/8", 4.0, 1.0)):
            with self.subTest(meter=meter):
                truth = FakeTruth()
                truth.beats = np.arange(20) * felt
                answer = dict(beats=eighths, downbeats=list(np.arange(10) * bar), time_signatures=[[0.0, meter]])
                self.assertEqual(song_scores.felt_beats(answer)[:3], [0.0, felt, 2 * felt])
                self.assertTrue(song_scores.program_figures(truth, answer)["tempo"]["acc1"])

    def test_a_failed_run_scores_zero_and_a_missing_truth_is_left_out(self):
        rows = [dict(lyrovant=dict(beats=dict(F=1.0))), dict(lyrovant=dict(error="crashed")),
                dict(lyrovant=dict(beats=None))]
        figures = evaluate_analysis.figures_of(rows, "lyrovant", "beats")
        self.assertEqual(evaluate_analysis.score_of(figures, "F"), (0.5, 2))


@unittest.skipUnless(ANALYZE, "needs LYROVANT_ANALYZE (ctest sets it)")
class EvaluationCommandTest(unittest.TestCase):
    def test_tables_on_generated_songs_and_a_kept_recording(self):
        if os.environ.get("LYROVANT_TESTS_MUST_RUN"):
            for peer in peers.PEERS:
                self.assertTrue(peers.available(peer), peer + " is not installed (scripts/setup.sh test)")
        with tempfile.TemporaryDirectory(prefix="lyrovant-quality-") as tmp:
            corpus = os.path.join(tmp, "synth")
            subprocess.run([PY, os.path.join(ROOT, "tools/corpus/generate_corpus.py"), "--out", corpus, "--songs", "4",
                            "--seed", "7", "--workers", "4", "--held-out", "--min-duration", "30", "--max-duration", "45"],
                           check=True, stdout=subprocess.DEVNULL)
            figures = os.path.join(tmp, "figures.json")
            run = subprocess.run([PY, os.path.join(ROOT, "tools/quality/evaluate_analysis.py"), "--analyze", ANALYZE,
                                  "--set", "synth soundfont=" + corpus, "--set", "recordings=" + RECORDINGS,
                                  "--peer-cache", os.path.join(tmp, "peers"), "--workers", "3", "--json", figures],
                                 capture_output=True, text=True)
            print(run.stdout)
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
            for title in ("Tempo:", "Beats:", "Bars (lyrovant)", "Key:", "Chords:", "Sections (lyrovant)"):
                self.assertIn(title, run.stdout)
            with open(figures) as f:
                rows = json.load(f)
        synth = [r for r in rows if r["set"] == "synth soundfont"]
        self.assertEqual(len(synth), 4)
        for r in synth:
            ours = r["lyrovant"]
            self.assertTrue(ours["tempo"]["acc1"], ours["tempo"])
            self.assertGreaterEqual(ours["beats"]["F"], 0.9)
            for name in ("bars", "key", "chords", "sections"):
                self.assertIn(name, ours)
            for peer in peers.PEERS:
                self.assertIn("beats", r[peer])
        trumpet = next(r for r in rows if r["set"] == "recordings")
        for tracker in ["lyrovant"] + list(peers.PEERS):
            self.assertEqual(trumpet[tracker]["tempo"]["ref_bpm"], 90.0)


if __name__ == "__main__":
    unittest.main()
