"""The downbeat head's targets and excerpts, and its network grafted onto a beat network whose
beats then stay exactly as they were in the program."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "training"))

import beat_corpus  # noqa: E402
import train_downbeats  # noqa: E402

TRAINER = os.path.join(ROOT, "tools", "training", "train_downbeats.py")
CLI = os.environ.get("LYROVANT_CLI", beat_corpus.default_cli())


class DownbeatTargetTest(unittest.TestCase):
    def test_downbeats_are_the_targets_and_beats_the_frames_that_count(self):
        beats = np.array([1.0, 1.5, 2.0, 2.5, 3.0])
        y, weight = train_downbeats.downbeat_targets(beats, beats[[0, 4]], 400)
        for t in (1.0, 3.0):
            k = int(round(t * beat_corpus.FRAME_RATE)) - 1
            self.assertEqual(y[k], 1.0)
            self.assertEqual(y[k - 1], 0.5)
        k = int(round(2.0 * beat_corpus.FRAME_RATE)) - 1
        self.assertEqual(y[k], 0.0, "an ordinary beat is no downbeat")
        self.assertEqual(weight[k], 1.0)
        self.assertEqual(weight[k + 1], 1.0)
        self.assertAlmostEqual(float(weight[k + 5]), train_downbeats.OFF_BEAT_WEIGHT, places=6)
        self.assertEqual(int((y > 0).sum()), 6)

    def test_bar_positions_are_read_and_a_line_without_one_is_reported(self):
        folder = tempfile.mkdtemp(prefix="downbeat-targets-")
        self.addCleanup(shutil.rmtree, folder, True)
        good, bad = os.path.join(folder, "good.beats"), os.path.join(folder, "bad.beats")
        with open(good, "w") as f:
            f.write("0.5\t1\n1.0\t2\n\n1.5\t1\n")
        with open(bad, "w") as f:
            f.write("0.5\t1\n1.0\n")
        times, positions = beat_corpus.read_beats(good, with_positions=True)
        np.testing.assert_array_equal(times, [0.5, 1.0, 1.5])
        np.testing.assert_array_equal(positions, [1, 2, 1])
        with self.assertRaises(beat_corpus.CorpusError) as caught:
            beat_corpus.read_beats(bad, with_positions=True)
        self.assertIn("bad.beats:2", str(caught.exception))


class ExcerptInputTest(unittest.TestCase):
    def song(self, frames=2000):
        x = np.tile(np.arange(frames, dtype=np.float32)[:, None] / frames, (1, beat_corpus.BANDS))
        beats = np.array([2.0, 4.0, 6.0])
        return ("s", x, beats, beats[[0, 2]])

    def test_context_beyond_the_song_is_silence_and_the_excerpt_is_the_song(self):
        song = self.song()
        window, beats, downbeats = train_downbeats.excerpt_input(song, (0, 100, 400, 1.0, 0, None), 300)
        c = train_downbeats.CONTEXT_FRAMES
        self.assertEqual(len(window), 300 + 2 * c)
        np.testing.assert_array_equal(window[c:c + 300], song[1][100:400])
        self.assertTrue((window[:c - 100] == 0.0).all(), "frames before the song are silent")
        np.testing.assert_allclose(beats, song[2] - 100 / beat_corpus.FRAME_RATE)
        np.testing.assert_allclose(downbeats, song[3] - 100 / beat_corpus.FRAME_RATE)

    def test_a_stretch_moves_the_beats_with_the_features(self):
        song = self.song()
        window, beats, _ = train_downbeats.excerpt_input(song, (0, 0, 800, 1.25, 0, None), 800)
        c = train_downbeats.CONTEXT_FRAMES
        # The song's frame f shows at output frame f * 1.25; so does a beat at frame f.
        f = int(round(song[2][0] * beat_corpus.FRAME_RATE))
        self.assertAlmostEqual(float(window[c + int(round(f * 1.25)), 0]), f / 2000.0, places=3)
        self.assertAlmostEqual(beats[0] * beat_corpus.FRAME_RATE, song[2][0] * beat_corpus.FRAME_RATE * 1.25, places=6)


def write_click_song(path, seconds, bpm, rate=22050):
    """Noise clicks, every fourth louder, as a 16-bit WAV; the .beats beside it."""
    rng = np.random.default_rng(3)
    samples = np.zeros(int(seconds * rate), dtype=np.float32)
    lines = []
    for i, t in enumerate(np.arange(0.5, seconds - 0.5, 60.0 / bpm)):
        start = int(t * rate)
        level = 0.8 if i % 4 == 0 else 0.3
        samples[start:start + 300] += level * rng.uniform(-1, 1, 300) * np.exp(-np.arange(300) / 60.0)
        lines.append("%.6f\t%d\n" % (t, i % 4 + 1))
    with wave.open(path + ".wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((np.clip(samples, -1, 1) * 32767).astype(np.int16).tobytes())
    with open(path + ".beats", "w") as f:
        f.writelines(lines)


@unittest.skipUnless(os.path.isfile(CLI), "lyrovant-cli not built (set LYROVANT_CLI)")
class GraftedNetworkTest(unittest.TestCase):
    """A small beat network, a head trained one epoch on three click songs, grafted onto it."""

    @classmethod
    def setUpClass(cls):
        import torch
        import train_beats
        cls.folder = tempfile.mkdtemp(prefix="downbeat-training-")
        cls.corpus = os.path.join(cls.folder, "corpus")
        os.makedirs(cls.corpus)
        with open(os.path.join(cls.corpus, "corpus.tsv"), "w") as f:
            f.write("name\tdrums\tmeters\n")
            for k, bpm in enumerate((100, 120, 140)):
                name = "song_%05d" % k
                write_click_song(os.path.join(cls.corpus, name), 12.0, bpm)
                f.write("%s\tyes\t4/4\n" % name)
        torch.manual_seed(5)
        net = train_beats.BeatNet(tempo_classes=train_beats.TEMPO_CLASSES).eval()
        with torch.no_grad():  # an untrained head marks no beats; this one marks some
            net.head.weight.mul_(50.0)
            net.head.bias.fill_(-1.0)
        cls.base = os.path.join(cls.folder, "beats.onnx")
        train_beats.export_onnx(net, cls.base)
        cls.model = os.path.join(cls.folder, "downbeats.onnx")
        run([sys.executable, TRAINER, "--init", cls.base, "--corpus", cls.corpus + ":2", "--out", cls.model,
             "--cli", CLI, "--epochs", "1", "--threads", "2", "--workers", "3", "--excerpt-frames", "512"], 240)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_network_keeps_every_node_and_weight_and_adds_the_downbeat_output(self):
        import onnx
        from onnx import numpy_helper
        base, grafted = onnx.load(self.base).graph, onnx.load(self.model).graph
        self.assertEqual([o.name for o in grafted.output], ["beats", "tempo", "downbeats"])
        self.assertEqual([n.SerializeToString() for n in grafted.node[:len(base.node)]],
                         [n.SerializeToString() for n in base.node])
        after = {t.name: numpy_helper.to_array(t) for t in grafted.initializer}
        for t in base.initializer:
            np.testing.assert_array_equal(after[t.name], numpy_helper.to_array(t), err_msg=t.name)
        self.assertTrue(all(n.name.startswith(train_downbeats.HEAD_PREFIX) for n in grafted.node[len(base.node):]))

    def test_the_program_tracks_the_same_beats_with_either_network(self):
        audio = os.path.join(self.corpus, "song_00001.wav")
        plain = run([CLI, "beats", audio, "--model", self.base], 60)
        with_head = run([CLI, "beats", audio, "--model", self.model], 60)
        self.assertGreater(len(plain.split()), 5)
        self.assertEqual(plain, with_head)

    def test_a_network_given_a_second_head_is_refused(self):
        again = os.path.join(self.folder, "again.onnx")
        result = subprocess.run([sys.executable, TRAINER, "--init", self.model, "--corpus", self.corpus, "--out", again,
                                 "--cli", CLI, "--epochs", "1", "--threads", "2", "--excerpt-frames", "512"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
        self.assertEqual(result.returncode, 1)
        self.assertIn("already has a \"downbeats\" output", result.stderr.decode())
        self.assertFalse(os.path.exists(again))


def run(command, timeout):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (os.path.basename(command[1] if len(command) > 1 else command[0]),
                                                result.stderr.decode(errors="replace")))
    return result.stdout.decode()


if __name__ == "__main__":
    unittest.main()
