"""The chord-model training's parts: labels to model names, frames turned to the root the way the
classifier reads them, EM on data of known shape, and the text files lyrovant-write-chord-models
turns into a bundle (LYROVANT_WRITE_CHORD_MODELS names the program; those cases are skipped
without it)."""
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "training"))
sys.dont_write_bytecode = True
import chord_gmm  # noqa: E402
import train_chords  # noqa: E402

WRITER = os.environ.get("LYROVANT_WRITE_CHORD_MODELS")


class LabelsTest(unittest.TestCase):
    def test_labels_give_root_quality_and_bass_and_their_model(self):
        cases = [
            ("C:maj", (0, "maj", 0), "maj"),
            ("Eb:min7", (3, "min7", 0), "min7"),
            ("F#:maj/3", (6, "maj", 4), "maj/3"),
            ("Bb:7/b7", (10, "7", 10), "maj/b7"),
            ("A:min7/b7", (9, "min7", 10), "min/b7"),
            ("Db:maj7/7", (1, "maj7", 11), "maj/7"),
            ("G:min/b3", (7, "min", 3), "min/b3"),
            ("Cb:5", (11, "5", 0), "5"),
            ("C:7/5", (0, "7", 7), "7/5"),
            ("B:hdim7/b5", (11, "hdim7", 6), "hdim7/b5"),
            ("G:sus4/5", (7, "sus4", 7), "sus4/5"),
        ]
        for label, parsed, model in cases:
            with self.subTest(label=label):
                self.assertEqual(train_chords.parse_label(label), parsed)
                self.assertEqual(train_chords.MODEL_OF[parsed[1:]], model)
        self.assertIsNone(train_chords.parse_label("N"))
        # inversions that sound as another chord in root position are left out of training
        self.assertNotIn(("min7", 3), train_chords.MODEL_OF)  # C:min7/b3 is Eb:maj6
        self.assertNotIn(("sus2", 7), train_chords.MODEL_OF)  # C:sus2/5 is G:sus4

    def test_human_annotations_are_reduced_to_what_the_models_name(self):
        cases = [
            ("N", "N"), ("X", None),
            ("D:7(#9)", "D:7"), ("C:maj(9)", "C:maj"), ("Eb:sus4(b7)", "Eb:sus4"),
            ("A:min/b7", "A:min/b7"), ("G:maj/3", "G:maj/3"), ("C:maj/9", "C:maj"), ("F#:min/1", "F#:min"),
            ("C:(1,3,5)", "C:maj"), ("A:(1,b3,5)", "A:min"), ("C:(1,4)", None), ("H:maj", None),
        ]
        for label, reduced in cases:
            with self.subTest(label=label):
                self.assertEqual(train_chords.training_label(label), reduced)

    def test_frames_turn_so_that_the_root_comes_first(self):
        # The classifier scores root k by reading the frame from pitch class k on.
        frame = np.zeros((1, 24))
        frame[0, [2, 7, 11]] = 1.0  # G major (D, G, B) in band 0
        frame[0, 12 + 7] = 1.0      # G in band 1
        turned = train_chords.rotate(frame, np.array([7]))
        self.assertEqual(list(np.nonzero(turned[0, :12])[0]), [0, 4, 7])  # C E G: the root is C
        self.assertEqual(list(np.nonzero(turned[0, 12:])[0]), [0])

    def test_frame_labels_skip_chord_changes_and_time_outside_the_truth(self):
        lab = [(0.0, 1.0, "N"), (1.0, 2.0, "C:maj"), (2.0, 3.0, "G:maj")]
        times = np.array([0.0, 0.5, 0.95, 1.3, 1.92, 2.5, 3.2])
        labels = train_chords.frame_labels(times, 0.1, lab)
        self.assertEqual(labels, [None, "N", None, "C:maj", None, "G:maj", None])


class EmTest(unittest.TestCase):
    def test_two_clusters_are_found_and_chosen_on_held_out_frames(self):
        rng = np.random.default_rng(4)
        a = rng.normal(0.0, 0.05, (600, 12))
        b = rng.normal(1.0, 0.10, (400, 12))
        data = np.vstack([a, b])
        rng.shuffle(data)
        model, k, scores = chord_gmm.choose_and_fit(data[::2], data[1::2], [1, 2, 4], 1e-3)
        self.assertGreaterEqual(k, 2)
        self.assertGreater(scores[2], scores[1])
        means, variances, weights = model
        self.assertAlmostEqual(weights.sum(), 1.0, places=9)
        centres = sorted(means.mean(axis=1))
        self.assertAlmostEqual(centres[0], 0.0, delta=0.05)
        self.assertAlmostEqual(centres[-1], 1.0, delta=0.05)

    def test_variances_never_fall_below_the_floor(self):
        same = np.ones((200, 12))
        means, variances, weights = chord_gmm.fit(same, 4, 0.01)
        self.assertTrue(np.all(variances >= 0.01))
        self.assertTrue(np.all(np.isfinite(chord_gmm.log_likelihood(same, (means, variances, weights)))))

    def test_the_same_seed_gives_the_same_mixture(self):
        data = np.random.default_rng(2).normal(0.0, 1.0, (300, 12))
        first = chord_gmm.fit(data, 4, 1e-3, seed=3)
        second = chord_gmm.fit(data, 4, 1e-3, seed=3)
        for x, y in zip(first, second):
            np.testing.assert_array_equal(x, y)


@unittest.skipIf(not WRITER, "LYROVANT_WRITE_CHORD_MODELS is not set")
class BundleTest(unittest.TestCase):
    def write_text_models(self, folder, bands):
        rng = np.random.default_rng(1)
        for band in range(bands):
            models = []
            for name in ("N", "maj", "min/b3"):
                means = rng.random((2, 12))
                models.append((name, (means, np.full((2, 12), 0.01), np.array([0.3, 0.7]))))
            chord_gmm.write_gmmtext(os.path.join(folder, "chords%d.gmmtext" % band), models)

    def test_text_models_become_a_bundle_the_program_reads(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.write_text_models(tmp, 5)
            out = os.path.join(tmp, "bundle.bin")
            r = subprocess.run([WRITER, out, "--from-text", os.path.join(tmp, "chords"), "5"],
                               capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("5 sub-bands, 3 models and 6 components", r.stdout)
            with open(out, "rb") as f:
                self.assertEqual(f.read(12), b"ChordModels\0")

    def test_missing_files_and_bad_weights_fail_without_a_bundle(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.write_text_models(tmp, 2)
            base = os.path.join(tmp, "chords")
            out = os.path.join(tmp, "bundle.bin")
            for args in (["--from-text", base, "5"], ["--from-text", base, "2", "--band-weights", "1,2,3"],
                         ["--from-text", base, "2", "--band-weights", "1,-1"], ["--from-text", base, "0"]):
                with self.subTest(args=args):
                    r = subprocess.run([WRITER, out] + args, capture_output=True, text=True, timeout=60)
                    self.assertNotEqual(r.returncode, 0)
                    self.assertTrue(r.stderr.strip())
                    self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
