"""Bars and meter through lyrovant-analyze, the program's own analysis run: a waltz from the corpus
generator (3/4 with a one-beat pick-up, rendered by FluidSynth) comes out in 3/4, its downbeats
on the true bar lines and on the chord changes, and the pick-up beat is no downbeat; a
finger-picked guitar song in 6/8 (two dotted-quarter beats a bar, each in three eighths) comes
out in 6/8 with its downbeats on the bar lines and six eighths a bar.

Needs Debian's /usr/bin/python3 with python3-mido and python3-mir-eval, fluidsynth and the
timgm6mb-soundfont package; exits 77 (skipped) without them. LYROVANT_ANALYZE names the program.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import mido  # noqa: F401  (the generator needs it)
    import mir_eval.beat as mir_beat
    import numpy as np
except ImportError as e:
    print("missing Python module: %s" % e)
    sys.exit(77)  # skipped; a failure where every test must run (see run_unittests.py)

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "tools", "corpus", "generate_corpus.py")
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
ANALYZE = os.environ.get("LYROVANT_ANALYZE")
if shutil.which("fluidsynth") is None or not os.path.exists(SOUNDFONT):
    print("fluidsynth or the TimGM6mb soundfont is not installed")
    sys.exit(77)  # skipped; a failure where every test must run (see run_unittests.py)

TOLERANCE = 0.07  # seconds, mir_eval's beat window
# Song 4 of the generator's waltz set (seed 0): 3/4 all through at about 142 BPM, one pick-up beat.
WALTZ_INDEX = 4
# Song 8 of the generator's guitar set (seed 0): 6/8 all through, dotted quarters at about 100 BPM,
# no drums: only the picking tells the beat's three eighths.
SIX_EIGHT_INDEX = 8


def generate(out, style, index):
    cmd = [sys.executable, GENERATOR, "--out", out, "--styles", style, "--start-index", str(index),
           "--songs", "1", "--workers", "1", "--min-duration", "25", "--max-duration", "35",
           "--soundfont", SOUNDFONT, "--conditions", "off"]
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    if result.returncode != 0:
        raise AssertionError("generator failed: %s" % result.stderr.decode(errors="replace"))
    return os.path.join(out, "song_%05d" % index)


def analyse(folder, style, index):
    """(base path, truth .json, .beats rows, chord starts, lyrovant-analyze's result)"""
    base = generate(folder, style, index)
    with open(base + ".json") as f:
        truth = json.load(f)
    run = subprocess.run([ANALYZE, base + ".wav"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if run.returncode != 0:
        raise AssertionError("lyrovant-analyze failed: %s" % run.stderr.decode(errors="replace"))
    return base, truth, read_beats(base + ".beats"), read_chord_starts(base + ".lab"), json.loads(run.stdout)


def read_beats(path):
    """(time, number in the bar) rows of a .beats file."""
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                rows.append((float(parts[0]), int(float(parts[1]))))
    return rows


def read_chord_starts(path):
    """Start times of the chords of a .lab file, "N" left out."""
    starts = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[2] != "N":
                starts.append(float(parts[0]))
    return starts


@unittest.skipUnless(ANALYZE, "LYROVANT_ANALYZE is not set")
class ThreeFourWithAPickUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="lyrovant-meter-")
        _, cls.truth, cls.beats, cls.chord_starts, cls.result = analyse(cls.folder, "waltz", WALTZ_INDEX)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_song_is_what_the_test_needs(self):
        self.assertEqual({m["meter"] for m in self.truth["meters"]}, {"3/4"})
        self.assertEqual(self.truth["pickup_beats"], 1)
        self.assertNotEqual(self.beats[0][1], 1, "the song starts with a pick-up beat")

    def test_meter_and_time_signatures_are_three_four(self):
        self.assertEqual(self.result["meter"], 3)
        signatures = self.result["time_signatures"]
        self.assertGreaterEqual(len(signatures), 1)
        self.assertEqual({label for _, label in signatures}, {"3/4"})
        self.assertLessEqual(signatures[0][0], self.beats[0][0] + TOLERANCE, "the first bar starts with the song")

    def test_downbeats_are_the_bar_lines_and_the_pick_up_beat_is_none(self):
        truth = np.array([t for t, n in self.beats if n == 1])
        found = np.array(self.result["downbeats"])
        f = mir_beat.f_measure(truth, found, f_measure_threshold=TOLERANCE)
        print("downbeat F-measure %.3f (%d found, %d true)" % (f, len(found), len(truth)))
        self.assertGreaterEqual(f, 0.95)
        pickup = self.beats[0][0]
        self.assertFalse(any(abs(t - pickup) <= TOLERANCE for t in found), "the pick-up beat is no downbeat")

    def test_chord_changes_fall_on_downbeats(self):
        found = np.array(self.result["downbeats"])
        bar_lines = np.array([t for t, n in self.beats if n == 1])
        # The generator changes chord on bar lines; each such change has a downbeat at it.
        on_bars = [t for t in self.chord_starts if np.min(np.abs(bar_lines - t)) <= TOLERANCE]
        self.assertGreaterEqual(len(on_bars), 5)
        missed = [t for t in on_bars if np.min(np.abs(found - t)) > TOLERANCE]
        self.assertLessEqual(len(missed), 1, "chord changes without a downbeat: %s" % missed)


@unittest.skipUnless(ANALYZE, "LYROVANT_ANALYZE is not set")
class SixEightOnAPickedGuitar(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="lyrovant-meter-")
        _, cls.truth, cls.beats, _, cls.result = analyse(cls.folder, "guitar", SIX_EIGHT_INDEX)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_song_is_what_the_test_needs(self):
        self.assertEqual({m["meter"] for m in self.truth["meters"]}, {"6/8"})
        self.assertEqual({n for _, n in self.beats}, {1, 2}, "two beats a bar")

    def test_meter_and_time_signatures_are_six_eight(self):
        self.assertEqual(self.result["meter"], 6)
        self.assertEqual({label for _, label in self.result["time_signatures"]}, {"6/8"})

    def test_downbeats_are_the_bar_lines_with_six_eighths_between(self):
        truth = np.array([t for t, n in self.beats if n == 1])
        found = np.array(self.result["downbeats"])
        f = mir_beat.f_measure(truth, found, f_measure_threshold=TOLERANCE)
        print("downbeat F-measure %.3f (%d found, %d true)" % (f, len(found), len(truth)))
        self.assertGreaterEqual(f, 0.95)
        # The grid's beats are the eighths: six a bar, evenly between the bar lines.
        beats = np.array(self.result["beats"])
        inside = beats[(beats >= found[0] - 1e-6) & (beats < found[1] - 1e-6)]
        self.assertEqual(len(inside), 6)
        self.assertLess(np.ptp(np.diff(inside)), 0.05)


if __name__ == "__main__":
    unittest.main()
