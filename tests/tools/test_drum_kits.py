"""Recorded drum kits in the separation corpus: General MIDI notes find a kit's instruments by
name, velocities their sample layer, and the drum part lands on the right samples."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "tools", "corpus")
sys.path.insert(0, CORPUS)
sys.dont_write_bytecode = True
import drum_kits  # noqa: E402

RATE = drum_kits.RATE


def write_wav(path, samples):
    """A mono 16-bit sample file."""
    pcm = np.round(np.asarray(samples) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def layer(name, lo, hi, gain=1.0):
    return ("<layer><filename>%s</filename><min>%g</min><max>%g</max><gain>%g</gain><pitch>0</pitch></layer>"
            % (name, lo, hi, gain))


def instrument(name, layers, pan=(1, 1), volume=1.0):
    return ("<instrument><name>%s</name><volume>%g</volume><pan_L>%g</pan_L><pan_R>%g</pan_R>%s</instrument>"
            % (name, volume, pan[0], pan[1], "".join(layers)))


def write_kit(folder, instruments, namespace=False, name="Fake Kit"):
    """A drumkit.xml in `folder`; every sample it names is a constant-level burst of 100 samples
    whose level tells which file played (file "level_0.25.wav" has level 0.25)."""
    os.makedirs(folder, exist_ok=True)
    text = "".join(instruments)
    for part in text.split("<filename>")[1:]:
        fname = part.split("</filename>")[0]
        if fname.startswith("level_"):
            write_wav(os.path.join(folder, fname), np.full(100, float(fname[6:-4])))
    ns = ' xmlns="http://www.hydrogen-music.org/drumkit"' if namespace else ""
    with open(os.path.join(folder, "drumkit.xml"), "w") as f:
        f.write("<?xml version='1.0'?><drumkit_info%s><name>%s</name><instrumentList>%s</instrumentList>"
                "</drumkit_info>" % (ns, name, text))
    return os.path.join(folder, "drumkit.xml")


class DrumKitTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="drumkits-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.kit_path = write_kit(os.path.join(self.root, "Fake"), [
            instrument("Kick (22\")", [layer("level_0.5.wav", 0, 1)]),
            instrument("Snare Rimshot", [layer("level_0.1.wav", 0, 1)]),
            instrument("Snare", [layer("level_0.2.wav", 0, 0.4), layer("level_0.3.wav", 0.6, 1.0, 0.5)]),
            instrument("Hi-Hat Closed", [layer("level_0.4.wav", 0, 1)], pan=(1, 0.5)),
            instrument("Hat Op", [layer("level_0.6.wav", 0, 1)]),
            instrument("Tom Hi", [layer("level_0.7.wav", 0, 1)]),
            instrument("Floor Tom", [layer("level_0.8.wav", 0, 1)]),
            instrument("Lost Cowbell", [layer("missing.wav", 0, 1)]),
        ])
        self.kit = drum_kits.read_kit(self.kit_path)

    def test_general_midi_notes_find_instruments_by_name(self):
        expected = {
            36: ["Kick (22\")"],
            38: ["Snare"],               # a rimshot is no plain snare
            37: ["Snare Rimshot"],       # side stick: the rim
            39: ["Snare"],               # no clap: the snare plays it
            42: ["Hi-Hat Closed"],
            44: ["Hi-Hat Closed"],       # no pedal hi-hat: the closed one
            46: ["Hat Op"],
            49: ["Hat Op"],              # no cymbal at all: the open hi-hat crashes
            51: ["Hi-Hat Closed"],       # nor a ride
            50: ["Tom Hi"],
            41: ["Floor Tom"],
            45: ["Floor Tom"],
            47: ["Tom Hi", "Floor Tom"],  # no mid tom: any tom
            54: [],                      # no tambourine: silent
        }
        for note, names in expected.items():
            with self.subTest(note=note):
                self.assertEqual([i.name for i in self.kit.candidates(note)], names)
        self.assertNotIn("Lost Cowbell", [i.name for i in self.kit.instruments], "its sample is missing")
        self.assertTrue(self.kit.is_drum_kit())

    def test_names_are_read_word_by_word(self):
        cases = [("f#3 - hi-hat closed", 42), ("Sabian Hat Semi-Open", 46), ("c3 - bass drum 1", 36),
                 ("VariBreaks Hat 1 Pd", 44), ("BassDrum", 36),
                 ("Side OHH", 42)]  # an open hi-hat, not a side stick
        for name, note in cases:
            with self.subTest(name=name):
                words = drum_kits.words_of(name)
                hits = [n for n in (36, 37, 42, 44, 46) if any(drum_kits.meets(words, r) for r in drum_kits.RULES[n][0])]
                self.assertEqual(hits[:1], [note])

    def test_velocity_picks_the_layer_it_falls_in_else_the_nearest(self):
        snare = self.kit.candidates(38)[0]
        for velocity, path in ((20, "level_0.2.wav"), (50, "level_0.2.wav"), (58, "level_0.2.wav"),
                               (90, "level_0.3.wav"), (127, "level_0.3.wav"), (70, "level_0.3.wav")):
            with self.subTest(velocity=velocity):
                self.assertEqual(os.path.basename(snare.layer_for(velocity).path), path)

    def test_hits_land_on_their_samples_at_their_level(self):
        rng = __import__("random").Random(1)
        n = RATE
        hits = [(0.1, 38, 127), (0.2, 38, 20), (0.3, 54, 100)]
        out = drum_kits.play(self.kit, hits, n, rng)
        at = lambda t: int(round(t * RATE))  # noqa: E731
        # Layer gain 0.5 at full velocity; a quiet hit, velocity 20 of 127, of the soft layer.
        self.assertAlmostEqual(out[at(0.1) + 50, 0] / (0.3 * 0.5), 1.0, delta=0.15)
        self.assertAlmostEqual(out[at(0.2) + 50, 0] / (0.2 * 20 / 127), 1.0, delta=0.15)
        self.assertEqual(out[at(0.1) - 1, 0], 0.0)
        self.assertEqual(np.count_nonzero(out[at(0.3):, 0]), 0, "no tambourine: nothing plays")

    def test_a_hi_hat_chokes_the_open_one_and_pans_as_the_kit_says(self):
        long_open = os.path.join(self.root, "Fake", "level_0.6.wav")
        write_wav(long_open, np.full(RATE // 2, 0.6))
        drum_kits._samples.clear()
        kit = drum_kits.read_kit(self.kit_path)
        out = drum_kits.play(kit, [(0.0, 46, 127), (0.1, 42, 127)], RATE, __import__("random").Random(2))
        closed_at = int(0.1 * RATE)
        choke = int(drum_kits.CHOKE_SECONDS * RATE)
        # The open hat rings on under the closed one's attack, then has faded out.
        self.assertGreater(out[closed_at + choke // 2, 1], 0.0)
        self.assertEqual(np.count_nonzero(out[closed_at + choke + 1:]), 0)
        closed = drum_kits.play(kit, [(0.0, 42, 127)], RATE, __import__("random").Random(2))
        self.assertAlmostEqual(closed[50, 1] / closed[50, 0], 0.5, places=6)

    def test_only_drum_kits_are_used_and_held_out_kits_never_train(self):
        hands = write_kit(os.path.join(self.root, "Hands"), [
            instrument("Hand Clap", [layer("level_0.5.wav", 0, 1)]),
            instrument("Conga", [layer("level_0.5.wav", 0, 1)])], namespace=True)
        self.assertFalse(drum_kits.read_kit(hands).is_drum_kit())
        held = drum_kits.HELD_OUT[0]
        shutil.copytree(os.path.join(self.root, "Fake"), os.path.join(self.root, held))
        write_kit(os.path.join(self.root, "Spaced"), [instrument("Kick", [layer("level_0.5.wav", 0, 1)]),
                                                      instrument("Snare", [layer("level_0.5.wav", 0, 1)]),
                                                      instrument("Closed HH", [layer("level_0.5.wav", 0, 1)])],
                  namespace=True)
        kits = lambda which: sorted(os.path.basename(os.path.dirname(p)) for p in drum_kits.pool(which, self.root))  # noqa: E731
        self.assertEqual(kits("training"), ["Fake", "Spaced"])
        self.assertEqual(kits("held-out"), [held])

    def test_a_file_that_is_no_kit_is_refused(self):
        bad = os.path.join(self.root, "bad.xml")
        for text in ("<song><name>x</name></song>", "<drumkit_info><name>"):
            with open(bad, "w") as f:
                f.write(text)
            with self.subTest(text=text), self.assertRaises(ValueError):
                drum_kits.read_kit(bad)


@unittest.skipUnless(drum_kits.pool("training") and drum_kits.pool("held-out"),
                     "scripts/setup.sh test installs hydrogen-drumkits")
class InstalledKitsTest(unittest.TestCase):
    """The separation corpus with Debian's kits: the kit plays the drum stem and the stems still
    add up to the mix."""

    def test_a_kit_plays_the_drums_and_the_stems_add_up(self):
        out = tempfile.mkdtemp(prefix="corpus-kits-")
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        cmd = [sys.executable, os.path.join(CORPUS, "generate_corpus.py"), "--out", out, "--workers", "2",
               "--seed", "3", "--songs", "2", "--stems", "4", "--min-duration", "8", "--max-duration", "12",
               "--styles", "rock", "--soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2",
               "--drum-kits", "held-out", "--drum-kit-share", "1"]
        result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        for song in ("song_00000", "song_00001"):
            with open(os.path.join(out, song + ".json")) as f:
                self.assertIn(json.load(f)["render"]["drum_kit"], drum_kits.HELD_OUT)
            read = lambda p: np.frombuffer(wave.open(p).readframes(10 ** 8), dtype="<i2") / 32768.0  # noqa: E731
            stems = [read(os.path.join(out, song + ".stems", s + ".wav")) for s in ("Drums", "Bass", "the rest", "Vocals")]
            self.assertGreater(np.sqrt(np.mean(stems[0] ** 2)), 0.005)
            self.assertLessEqual(np.max(np.abs(sum(stems) - read(os.path.join(out, song + ".wav")))) * 32768, 2.5)
        with open(os.path.join(out, "corpus.json")) as f:
            self.assertEqual(sorted(json.load(f)["drum_kits"]), sorted(drum_kits.HELD_OUT))

    def test_drum_kits_need_stems(self):
        result = subprocess.run([sys.executable, os.path.join(CORPUS, "generate_corpus.py"), "--out",
                                 tempfile.gettempdir(), "--drum-kits", "training"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--drum-kits needs --stems", result.stderr)


if __name__ == "__main__":
    unittest.main()
