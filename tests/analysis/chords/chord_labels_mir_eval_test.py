"""Checks the chord labels that the naming library writes against mir_eval's chord-label parser.

The library prints each label with the root, bass, pitch-class template and piano voicing it reads
from it (ChordLabelDump); mir_eval must parse every label and agree on all four.
"""
import os
import subprocess
import sys
import unittest

try:
    import mir_eval.chord as mir_chord
except ImportError:  # the test needs Debian's python3-mir-eval
    print("mir_eval is not installed")
    sys.exit(1 if os.environ.get("LYROVANT_TESTS_MUST_RUN", "") not in ("", "0") else 77)  # a lost dependency

DUMP = sys.argv.pop(1) if len(sys.argv) > 1 else None


def pitch_classes(text):
    return sorted({int(v) % 12 for v in text.split(",")}) if text else []


def rotated(bitmap, root):
    return sorted((i + root) % 12 for i, flag in enumerate(bitmap) if flag)


class ChordLabelsAgreeWithMirEval(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        output = subprocess.run([DUMP], check=True, capture_output=True, text=True).stdout
        cls.rows = [line.split("\t") for line in output.splitlines()]

    def test_dump_is_not_empty(self):
        self.assertGreater(len(self.rows), 1000)

    def test_every_label_parses_and_reads_the_same(self):
        for label, root, bass, template, voicing in self.rows:
            with self.subTest(label=label):
                root, bass = int(root), int(bass)
                mir_root, mir_bitmap, mir_bass = mir_chord.encode(label)
                if label == "N":
                    self.assertEqual((root, bass, voicing), (-1, -1, ""))
                    continue
                self.assertEqual(root, mir_root)
                self.assertEqual(bass, mir_bass)
                # mir_eval counts the bass among the chord's pitch classes.
                bass_pc = (mir_root + mir_bass) % 12
                if "(" not in label:
                    # Templates hold triad and seventh, as mir_eval's qualities do.
                    self.assertEqual(sorted(set(pitch_classes(template)) | {bass_pc}),
                                     rotated(mir_bitmap, mir_root))

                _, full_bitmap, _ = mir_chord.encode(label, reduce_extended_chords=True)
                notes = [int(v) for v in voicing.split(",")]
                self.assertEqual(notes[0] % 12, bass_pc)
                self.assertEqual(sorted({n % 12 for n in notes}), rotated(full_bitmap, mir_root))


if __name__ == "__main__":
    unittest.main(verbosity=1)
