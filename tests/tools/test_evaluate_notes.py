"""The note extraction's evaluation, small: one 8-second melody per source (sine, sawtooth and five
General MIDI voices rendered by FluidSynth), scored by mir_eval. Holds the figures the program's
melody-line analyser reached when this test was written (a fall below any of them fails), its
targets (onset F 0.9, voiced-frame pitch accuracy 0.95) where it meets them, and its lead over
aubionotes on every source.

Needs Debian's /usr/bin/python3 with python3-mir-eval and python3-numpy, fluidsynth,
fluid-soundfont-gm and aubio-tools; exits 77 (skipped) without them. LYROVANT_ANALYZE names the
program.
"""
import os
import shutil
import sys
import unittest

try:
    import mir_eval  # noqa: F401
    import numpy  # noqa: F401
except ImportError as e:
    print("missing Python module: %s" % e)
    sys.exit(77)  # skipped; a failure where every test must run (see run_unittests.py)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "notes"))
import evaluate_notes as ev  # noqa: E402

ANALYZE = os.environ.get("LYROVANT_ANALYZE")
if shutil.which("fluidsynth") is None or not os.path.exists(ev.SOUNDFONT) or shutil.which("aubionotes") is None:
    print("fluidsynth, fluid-soundfont-gm or aubionotes is not installed")
    sys.exit(77)  # skipped; a failure where every test must run (see run_unittests.py)

# (onset F, pitch accuracy) of the program's line on the small set, as recorded (cut to three decimals).
FIGURES = {
    "sine": (1.0, 0.992),
    # A quick change of note starts where its pitch bent off the old one: before a synthetic tone's
    # instant change the window's blend of the two now counts as the new note for a frame or two
    # (pitch accuracy 0.985 to 0.984), while sung and played changes are found in time more often
    # (on the pooled development sets voice oohs 0.893 to 0.899, flute 0.930 to 0.942).
    "saw": (0.974, 0.984),
    "voice oohs": (0.962, 0.990),
    "flute": (0.937, 0.974),
    # The repeat after a break its release fills is found now (was 0.967).
    "violin": (1.0, 0.98),
    # Splitting notes played again under vibrato costs one note each here (a split in the trumpet's
    # release, a sax restrike placed 130 ms early) and gains on the larger sets (trumpet 0.924 to
    # 0.941, alto sax 0.918 to 0.947 on seed 1).
    "trumpet": (0.96, 0.993),
    "alto sax": (0.888, 0.98),
}
# Sources on which the line meets both targets on the small set.
AT_TARGET = ["sine", "saw", "flute", "violin", "trumpet"]


class NoteEvaluationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not ANALYZE or not os.path.isfile(ANALYZE):
            raise unittest.SkipTest("LYROVANT_ANALYZE does not name the program")
        cls.table = ev.evaluate(ANALYZE, list(ev.SOURCES), melodies=1, seconds=8.0, seed=1, use_aubio=True)
        ev.print_table(cls.table, 1, 8.0)

    def test_holds_the_recorded_figures(self):
        for source, (onset, pitch) in FIGURES.items():
            with self.subTest(source=source):
                row = self.table[source]["program"]
                self.assertGreaterEqual(row["onset_f"], onset - 1e-9)
                self.assertGreaterEqual(row["pitch_accuracy"], pitch - 1e-9)

    def test_meets_the_targets_on_clean_and_bright_tones(self):
        for source in AT_TARGET:
            with self.subTest(source=source):
                row = self.table[source]["program"]
                self.assertGreaterEqual(row["onset_f"], ev.ONSET_TARGET)
                self.assertGreaterEqual(row["pitch_accuracy"], ev.PITCH_TARGET)

    def test_leads_aubionotes_on_every_source(self):
        for source, row in self.table.items():
            with self.subTest(source=source):
                self.assertGreater(row["program"]["onset_f"], row["aubionotes"]["onset_f"])
                self.assertGreater(row["program"]["pitch_accuracy"], row["aubionotes"]["pitch_accuracy"])


if __name__ == "__main__":
    unittest.main()
