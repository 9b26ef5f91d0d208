"""The click-sound generator reproduces the committed sounds byte for byte."""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "tools", "click_sounds", "make_click_sounds.py")
COMMITTED = os.path.join(HERE, "..", "..", "src", "resources", "metro_audio")
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


@unittest.skipUnless(shutil.which("fluidsynth") and os.path.isfile(SOUNDFONT),
                     "needs fluidsynth and fluid-soundfont-gm")
class ClickSoundsTest(unittest.TestCase):
    def test_generator_output_matches_the_committed_sounds(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, GENERATOR, out], check=True, timeout=120)
            made = sorted(os.listdir(out))
            self.assertEqual(made, sorted(os.listdir(COMMITTED)))
            self.assertEqual(len(made), 14)
            for name in made:
                self.assertTrue(filecmp.cmp(os.path.join(out, name), os.path.join(COMMITTED, name), shallow=False),
                                name + " differs from the committed sound")

    def test_missing_sound_font_is_an_error_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as out:
            target = os.path.join(out, "sounds")
            result = subprocess.run([sys.executable, GENERATOR, target, os.path.join(out, "none.sf2")],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"sound font not found", result.stderr)
            self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    unittest.main()
