"""The beat network's training targets, and the whole corpus -> train -> ONNX -> lyrovant-cli path."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "training"))

import beat_corpus  # noqa: E402

GENERATOR = os.path.join(ROOT, "tools", "corpus", "generate_corpus.py")
TRAINER = os.path.join(ROOT, "tools", "training", "train_beats.py")
CLI = os.environ.get("LYROVANT_CLI", beat_corpus.default_cli())


class BeatTargetsTest(unittest.TestCase):
    def test_beat_frame_is_one_frame_before_the_beat_and_neighbours_count_half(self):
        # 86.13 frames per second: 1.0 s is frame 86.13 -> 86, then one frame earlier because
        # the program adds one frame period to every decoded beat.
        y = beat_corpus.targets(np.array([1.0, 2.0]), 400)
        for beat in (1.0, 2.0):
            k = int(round(beat * beat_corpus.FRAME_RATE)) - 1
            self.assertEqual(y[k], 1.0)
            self.assertEqual(y[k - 1], 0.5)
            self.assertEqual(y[k + 1], 0.5)
        self.assertEqual(int(np.count_nonzero(y)), 6)

    def test_beats_at_the_edges_and_outside_the_song_are_kept_in_range(self):
        cases = [
            ("beat at time 0 falls before the first frame", [0.0], 10, {}),
            ("first frame", [1.0 / beat_corpus.FRAME_RATE], 10, {0: 1.0, 1: 0.5}),
            ("last frame", [10.0 / beat_corpus.FRAME_RATE], 10, {9: 1.0, 8: 0.5}),
            ("after the end", [5.0], 10, {}),
            ("neighbouring beats keep their full weight", [2.0 / beat_corpus.FRAME_RATE, 3.0 / beat_corpus.FRAME_RATE],
             10, {0: 0.5, 1: 1.0, 2: 1.0, 3: 0.5}),
        ]
        for name, beats, frames, expected in cases:
            with self.subTest(name):
                y = beat_corpus.targets(np.array(beats), frames)
                self.assertEqual(len(y), frames)
                self.assertEqual({i: float(v) for i, v in enumerate(y) if v}, expected)

    def test_malformed_beat_file_is_reported_with_its_line(self):
        folder = tempfile.mkdtemp()
        try:
            path = os.path.join(folder, "song.beats")
            with open(path, "w") as f:
                f.write("0.5\t1\n\nnot-a-time\t2\n")
            with self.assertRaisesRegex(beat_corpus.CorpusError, r"song\.beats:3"):
                beat_corpus.read_beats(path)
        finally:
            shutil.rmtree(folder)


class ExcerptAugmentationTest(unittest.TestCase):
    """Stretched and shifted excerpts keep features and beat targets in step."""

    @classmethod
    def setUpClass(cls):
        import train_beats
        cls.trainer = train_beats
        frames = 2000
        # Band 0 counts frames so every output frame shows where in the song it was read.
        cls.x = np.tile(np.arange(beat_corpus.BANDS, dtype=np.float32), (frames, 1))
        cls.x[:, 0] = np.arange(frames)
        cls.y = beat_corpus.targets(np.arange(1, 40) * 0.55, frames)
        cls.songs = [("song", cls.x, cls.y)]

    def test_beat_targets_sit_where_the_stretched_features_show_the_beat(self):
        for stretch in (0.8, 0.9, 1.0, 1.13, 1.25):
            with self.subTest(stretch=stretch):
                x, y = self.trainer.materialise(self.songs, (0, 300, 900, stretch, 0))
                # Output frame j shows song frame 300 + j / stretch, interpolated.
                expected = 300 + np.arange(len(x)) / stretch
                np.testing.assert_allclose(x[:, 0], expected, atol=1e-3)
                beats_in_song = set(np.flatnonzero(self.y == 1.0))
                peaks = np.flatnonzero(y == 1.0)
                self.assertGreater(len(peaks), 5)
                for k in peaks:
                    # The source frame shown at a target peak is within one frame of a song target.
                    nearest = min(beats_in_song, key=lambda b: abs(b - x[k, 0]))
                    self.assertLessEqual(abs(nearest - x[k, 0]), 1.0 / stretch + 1e-3)
                    self.assertEqual(y[k - 1], 0.5)

    def test_band_shift_moves_bands_and_repeats_the_edge(self):
        bands = np.tile(np.arange(beat_corpus.BANDS, dtype=np.float32), (100, 1))
        songs = [("song", bands, np.zeros(100, np.float32))]
        cases = [(2, [0, 0, 0, 1], [76, 77, 78]), (-2, [2, 3, 4, 5], [80, 80, 80]), (0, [0, 1, 2, 3], [78, 79, 80])]
        for shift, low_bands, high_bands in cases:
            with self.subTest(shift=shift):
                # A stretch of almost 1 takes the resampling path even without a shift.
                x, _ = self.trainer.materialise(songs, (0, 0, 100, 1.0001, shift))
                np.testing.assert_allclose(x[10, :4], low_bands, atol=1e-3)
                np.testing.assert_allclose(x[10, 78:], high_bands, atol=1e-3)

    def test_plain_excerpts_cover_every_frame_once_and_are_left_alone(self):
        rng = np.random.default_rng(3)
        pieces = self.trainer.excerpts(self.songs, 300, rng, augment=0.0)
        covered = sorted((a, b) for _, a, b, *_ in pieces)
        self.assertEqual(covered[0][0], 0)
        self.assertEqual(covered[-1][1], len(self.x))
        self.assertTrue(all(p[1] == q[0] for p, q in zip(covered, covered[1:])))
        self.assertTrue(all(p[3] == 1.0 and p[4] == 0 and p[5] is None for p in pieces))
        x, y = self.trainer.materialise(self.songs, pieces[0])
        a, b = pieces[0][1:3]
        np.testing.assert_array_equal(x, self.x[a:b])
        np.testing.assert_array_equal(y, self.y[a:b])

    def test_augmented_share_and_ranges(self):
        rng = np.random.default_rng(5)
        long_song = [("song", np.zeros((200000, beat_corpus.BANDS), np.float32), np.zeros(200000, np.float32))]
        pieces = self.trainer.excerpts(long_song, 100, rng, augment=0.5)
        changed = [p for p in pieces if p[3] != 1.0 or p[4] != 0]
        self.assertAlmostEqual(len(changed) / len(pieces), 0.5, delta=0.05)
        low, high = self.trainer.STRETCH_RANGE
        self.assertTrue(all(low <= p[3] <= high and abs(p[4]) <= self.trainer.MAX_BAND_SHIFT for p in changed))


class EqualisationTest(unittest.TestCase):
    """A random level and spectral balance is an exact gain on the front end's compressed values."""

    @classmethod
    def setUpClass(cls):
        import train_beats
        cls.trainer = train_beats

    def test_band_gains_act_on_the_magnitudes_behind_the_compressed_values(self):
        rng = np.random.default_rng(7)
        magnitudes = rng.uniform(0.0, 50.0, (64, beat_corpus.BANDS)).astype(np.float32)
        compression = 0.3
        values = np.log1p(compression * magnitudes)
        for name, gains in (("no change", np.zeros(beat_corpus.BANDS, np.float32)),
                            ("12 dB louder", np.full(beat_corpus.BANDS, 12.0, np.float32)),
                            ("a random balance", self.trainer.random_eq(rng))):
            with self.subTest(name):
                expected = np.log1p(compression * magnitudes * 10.0 ** (gains / 20.0))
                np.testing.assert_allclose(self.trainer.equalise(values, gains), expected, rtol=1e-4, atol=1e-5)
        silence = np.zeros((4, beat_corpus.BANDS), np.float32)
        np.testing.assert_array_equal(self.trainer.equalise(silence, self.trainer.random_eq(rng)), silence)

    def test_equalised_share_leaves_stretch_and_targets_alone(self):
        frames = 200000
        song = [("song", np.ones((frames, beat_corpus.BANDS), np.float32), beat_corpus.targets(np.arange(1, 2000) * 0.5, frames))]
        plain = self.trainer.excerpts(song, 100, np.random.default_rng(5), augment=0.5)
        with_eq = self.trainer.excerpts(song, 100, np.random.default_rng(5), augment=0.5, eq=0.5)
        self.assertTrue(all(p[5] is None for p in plain))
        equalised = [p for p in with_eq if p[5] is not None]
        self.assertAlmostEqual(len(equalised) / len(with_eq), 0.5, delta=0.05)
        limit = self.trainer.EQ_LEVEL_DB + self.trainer.EQ_TILT_DB / 2 + 2 * self.trainer.EQ_BUMP_DB
        self.assertTrue(all(np.all(np.abs(p[5]) <= limit) for p in equalised))
        piece = next(p for p in equalised if p[3] == 1.0)
        x, y = self.trainer.materialise(song, piece)
        plain_x, plain_y = self.trainer.materialise(song, piece[:5] + (None,))
        np.testing.assert_array_equal(y, plain_y)
        self.assertFalse(np.allclose(x, plain_x))

    def test_corpus_times_are_read_from_the_folder_argument(self):
        cases = [("corpus/train", ("corpus/train", 1)), ("corpus/real:3", ("corpus/real", 3)),
                 ("/a:b/corpus", ("/a:b/corpus", 1))]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(self.trainer.corpus_and_times(text), expected)
        with self.assertRaises(ValueError):
            self.trainer.corpus_and_times("corpus/real:0")


class QuietFrameWeightTest(unittest.TestCase):
    """Frames before the first beat and after the last one weigh more, also in stretched excerpts."""

    @classmethod
    def setUpClass(cls):
        import train_beats
        cls.trainer = train_beats

    def test_span_reaches_half_a_beat_beyond_the_first_and_last_beat(self):
        y = np.zeros(1000, np.float32)
        y[[100, 140, 180, 220]] = 1.0
        self.assertEqual(self.trainer.beat_span(y), (80.0, 240.0))
        self.assertIsNone(self.trainer.beat_span(np.zeros(50, np.float32)))

    def test_quiet_frames_follow_the_excerpt_into_the_song(self):
        span = (80.0, 240.0)
        cases = [
            # (first frame, stretch, frames, quiet output frames)
            ("plain excerpt over the start", 60, 1.0, 40, set(range(0, 20))),
            ("plain excerpt over the end", 230, 1.0, 20, set(range(11, 20))),
            ("inside the span", 100, 1.0, 100, set()),
            ("stretched: frame j shows a + j / 2", 200, 2.0, 100, set(range(81, 100))),
        ]
        for name, a, stretch, frames, quiet in cases:
            with self.subTest(name):
                mask = self.trainer.quiet_frames(span, (0, a, a + frames, stretch, 0), frames)
                self.assertEqual(set(np.flatnonzero(mask)), quiet)
        self.assertTrue(self.trainer.quiet_frames(None, (0, 0, 10, 1.0, 0), 10).all())

    def test_batch_weights_hide_padding_and_raise_beats_and_quiet_frames(self):
        frames = 400
        y = beat_corpus.targets(np.arange(1, 4) * 1.0, frames)  # beats at 1, 2 and 3 s
        songs = [("song", np.zeros((frames, beat_corpus.BANDS), np.float32), y)]
        spans = [self.trainer.beat_span(y)]
        pieces = [(0, 0, frames, 1.0, 0), (0, 0, 100, 1.0, 0)]
        _, ys, weight = next(self.trainer.batches(songs, pieces, 2, spans))
        weight = weight.numpy()
        beat = int(np.flatnonzero(y == 1.0)[1])
        self.assertEqual(weight[0, beat], 5.0)
        self.assertEqual(weight[0, beat + 20], 1.0)
        self.assertEqual(weight[0, 10], self.trainer.QUIET_WEIGHT)
        self.assertEqual(weight[0, frames - 1], self.trainer.QUIET_WEIGHT)
        self.assertTrue((weight[1, 100:] == 0.0).all())


class TempoTargetTest(unittest.TestCase):
    """The tempo head's target: each frame's beat tempo, as a class, also in stretched excerpts."""

    @classmethod
    def setUpClass(cls):
        import train_beats
        cls.trainer = train_beats

    def test_local_tempo_follows_the_beats_and_stops_half_a_beat_beyond_them(self):
        # 120 BPM for eight beats, then 240 BPM.
        times = np.concatenate([1.0 + 0.5 * np.arange(8), 4.5 + 0.25 * np.arange(1, 13)])
        y = beat_corpus.targets(times, 1000)
        tempo = self.trainer.local_tempo(y)
        frame = lambda t: int(round(t * beat_corpus.FRAME_RATE)) - 1  # noqa: E731
        np.testing.assert_allclose(tempo[frame(1.0):frame(3.5)], 120.0, rtol=0.02)
        np.testing.assert_allclose(tempo[frame(5.0):frame(7.5)], 240.0, rtol=0.03)
        known = np.flatnonzero(np.isfinite(tempo))
        self.assertAlmostEqual(known[0], frame(1.0) - 0.25 * beat_corpus.FRAME_RATE, delta=1.5)
        self.assertAlmostEqual(known[-1], frame(7.5) + 0.125 * beat_corpus.FRAME_RATE, delta=1.5)
        self.assertEqual(len(known), known[-1] - known[0] + 1)
        for beats in ([], [1.0]):
            self.assertTrue(np.isnan(self.trainer.local_tempo(beat_corpus.targets(np.array(beats), 300))).all())

    def test_classes_are_log_spaced_and_clipped_and_none_without_a_tempo(self):
        low, high = self.trainer.TEMPO_BPM
        last = self.trainer.TEMPO_CLASSES - 1
        cases = [("lowest", low, 0), ("below the range", 20.0, 0), ("highest", high, last),
                 ("above the range", 900.0, last), ("no tempo", np.nan, -1)]
        for name, bpm, expected in cases:
            with self.subTest(name):
                self.assertEqual(int(self.trainer.tempo_classes([bpm])[0]), expected)
        # Half and double a tempo are an octave of classes apart; 4 % is at most one class.
        per_octave = last / np.log2(high / low)
        c60, c120, c240, c125 = self.trainer.tempo_classes([60.0, 120.0, 240.0, 124.8])
        self.assertAlmostEqual(c120 - c60, per_octave, delta=1)
        self.assertAlmostEqual(c240 - c120, per_octave, delta=1)
        self.assertLessEqual(c125 - c120, 1)

    def test_stretched_excerpt_is_labelled_at_its_new_tempo_and_padding_has_none(self):
        frames = 1200
        y = beat_corpus.targets(0.5 + 0.5 * np.arange(26), frames)  # 120 BPM from 0.5 to 13 s
        songs = [("song", np.zeros((frames, beat_corpus.BANDS), np.float32), y)]
        tempi = [self.trainer.local_tempo(y)]
        pieces = [(0, 200, 500, 2.0, 0), (0, 200, 400, 1.0, 0)]
        _, _, _, classes = next(self.trainer.batches(songs, pieces, 2, [self.trainer.beat_span(y)], tempi))
        classes = classes.numpy()
        self.assertEqual(classes.shape, (2, 300))
        c60, c120 = self.trainer.tempo_classes([60.0, 120.0])
        self.assertTrue((classes[0] == c60).all())
        self.assertTrue((classes[1, :200] == c120).all())
        self.assertTrue((classes[1, 200:] == -1).all())


@unittest.skipUnless(os.path.isfile(CLI), "lyrovant-cli not built (set LYROVANT_CLI)")
class TrainingPipelineTest(unittest.TestCase):
    """Tiny corpus (4 short songs), 2 epochs, export, then the program's own tracker runs it."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="beat-training-")
        cls.corpus = os.path.join(cls.folder, "corpus")
        run([sys.executable, GENERATOR, "--out", cls.corpus, "--songs", "4", "--seed", "11",
             "--min-duration", "10", "--max-duration", "14", "--workers", "4",
             "--soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2"], 120)
        cls.model = os.path.join(cls.folder, "models", "beats.onnx")
        cls.log = run([sys.executable, TRAINER, "--corpus", cls.corpus, "--out", cls.model, "--cli", CLI,
                       "--epochs", "2", "--threads", "2", "--workers", "4", "--validation", "0.25"], 120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_model_has_the_programs_input_and_output_form_and_size(self):
        import onnx
        model = onnx.load(self.model)
        onnx.checker.check_model(model)
        initialisers = {t.name for t in model.graph.initializer}
        inputs = [i for i in model.graph.input if i.name not in initialisers]
        dims = lambda v: [d.dim_param or d.dim_value for d in v.type.tensor_type.shape.dim]  # noqa: E731
        self.assertEqual([i.name for i in inputs], ["input"])
        self.assertEqual([o.name for o in model.graph.output], ["beats"])
        self.assertEqual(inputs[0].type.tensor_type.elem_type, onnx.TensorProto.FLOAT)
        self.assertEqual(dims(inputs[0]), [1, "frames", 81, 1])
        self.assertEqual(dims(model.graph.output[0]), [1, "frames"])
        size = os.path.getsize(self.model)
        self.assertGreater(size, 500_000)
        self.assertLess(size, 1 << 20)

    def test_features_are_cached_per_song(self):
        cached = sorted(os.listdir(os.path.join(self.corpus, "features")))
        self.assertEqual(cached, ["song_%05d.npy" % i for i in range(4)])
        self.assertIn("training on 3 songs (1 validation)", self.log)

    def test_program_tracks_beats_with_the_trained_network(self):
        audio = os.path.join(self.corpus, "song_00000.wav")
        out = run([CLI, "beats", audio, "--model", self.model], 60)
        times = [float(line) for line in out.split()]
        duration = float(beat_corpus.read_manifest(self.corpus)[0]["duration"])
        self.assertEqual(times, sorted(times))
        self.assertTrue(all(0.0 <= t <= duration + 0.1 for t in times), times)

    def test_same_seed_trains_the_same_network(self):
        again = os.path.join(self.folder, "again.onnx")
        run([sys.executable, TRAINER, "--corpus", self.corpus, "--out", again, "--cli", CLI,
             "--epochs", "2", "--threads", "2", "--workers", "4", "--validation", "0.25"], 120)
        with open(self.model, "rb") as a, open(again, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_training_goes_on_from_a_network(self):
        import onnx
        from onnx import numpy_helper
        import train_beats
        # The weights read back are the exported ones, name for name.
        net = train_beats.BeatNet()
        train_beats.load_onnx_weights(net, self.model)
        stored = {t.name[4:]: numpy_helper.to_array(t) for t in onnx.load(self.model).graph.initializer}
        for name, value in net.state_dict().items():
            np.testing.assert_array_equal(value.numpy(), stored[name], err_msg=name)

        # One more epoch from it: the starting network is scored first and stays a candidate.
        further = os.path.join(self.folder, "further.onnx")
        log = run([sys.executable, TRAINER, "--corpus", self.corpus, "--out", further, "--cli", CLI, "--init",
                   self.model, "--epochs", "1", "--threads", "2", "--workers", "4", "--validation", "0.25"], 120)
        self.assertRegex(log, r"starting network beats\.onnx  validation loss \d+\.\d{4}\n")
        self.assertTrue(os.path.isfile(further))

    def test_tempo_head_trains_beside_the_beats_and_is_exported_as_a_second_output(self):
        import onnx
        import torch
        import train_beats
        paths = [os.path.join(self.folder, name) for name in ("tempo.onnx", "tempo-again.onnx")]
        logs = [run([sys.executable, TRAINER, "--corpus", self.corpus, "--out", path, "--cli", CLI, "--init",
                     self.model, "--tempo-weight", "0.5", "--epochs", "1", "--threads", "2", "--workers", "4",
                     "--validation", "0.25"], 120) for path in paths]
        self.assertRegex(logs[0], r"epoch 1/1  train loss \d+\.\d{4}  validation loss \d+\.\d{4}"
                                  r"  tempo loss \d+\.\d{4}")
        model = onnx.load(paths[0])
        dims = lambda v: [d.dim_param or d.dim_value for d in v.type.tensor_type.shape.dim]  # noqa: E731
        self.assertEqual([o.name for o in model.graph.output], ["beats", "tempo"])
        self.assertEqual(dims(model.graph.output[1]), [1, "frames", train_beats.TEMPO_CLASSES])
        # It reads back whole, head included, and the same settings give the same bytes.
        net = train_beats.BeatNet(tempo_classes=train_beats.TEMPO_CLASSES)
        train_beats.load_onnx_weights(net, paths[0])
        stored = {t.name[4:]: t for t in model.graph.initializer}
        self.assertIn("tempo_head.weight", stored)
        with open(paths[0], "rb") as a, open(paths[1], "rb") as b:
            self.assertEqual(a.read(), b.read())
        # The tempo rows are probabilities, and the program decodes with them.
        features = torch.zeros(1, 300, 81)
        with torch.no_grad():
            rows = train_beats.ExportWrapper(net.eval())(features.unsqueeze(3))[1]
        np.testing.assert_allclose(rows.sum(dim=2).numpy(), 1.0, rtol=1e-5)
        audio = os.path.join(self.corpus, "song_00000.wav")
        out = run([CLI, "beats", audio, "--model", paths[0], "--decoder", "50,300,100,0.1"], 60)
        self.assertTrue(all(float(t) >= 0.0 for t in out.split()))

    def test_tempo_head_alone_learns_and_the_beats_stay_as_they_were(self):
        import onnx
        from onnx import numpy_helper
        only = os.path.join(self.folder, "head-only.onnx")
        log = run([sys.executable, TRAINER, "--corpus", self.corpus, "--out", only, "--cli", CLI, "--init",
                   self.model, "--tempo-weight", "1", "--tempo-head-only", "--epochs", "1", "--threads", "2",
                   "--workers", "4", "--validation", "0.25"], 120)
        self.assertIn("tempo loss", log)
        before = {t.name: numpy_helper.to_array(t) for t in onnx.load(self.model).graph.initializer}
        after = {t.name: numpy_helper.to_array(t) for t in onnx.load(only).graph.initializer}
        self.assertEqual(sorted(set(after) - set(before)), ["net.tempo_head.bias", "net.tempo_head.weight"])
        for name, value in before.items():
            np.testing.assert_array_equal(after[name], value, err_msg=name)
        # Without a network to start from, or with no tempo weight, it is a usage error.
        for extra in (["--tempo-weight", "1"], ["--init", self.model]):
            result = subprocess.run([sys.executable, TRAINER, "--corpus", self.corpus, "--out", only,
                                     "--tempo-head-only"] + extra, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(result.returncode, 2)
            self.assertIn("--tempo-head-only needs --init", result.stderr.decode())

    def test_development_corpus_chooses_among_the_scored_epochs(self):
        import onnx
        checkpoints = os.path.join(self.folder, "checkpoints")
        chosen = os.path.join(self.folder, "chosen.onnx")
        log = run([sys.executable, TRAINER, "--corpus", self.corpus, "--out", chosen, "--cli", CLI,
                   "--epochs", "2", "--threads", "2", "--workers", "4", "--validation", "0.25",
                   "--development", self.corpus, "--development-from", "2", "--checkpoints", checkpoints], 180)
        # Only the second epoch is scored, so it is the one written.
        self.assertEqual(len(re.findall(r"  development corpus  F \d\.\d{3}  AMLt \d\.\d{3}  tempo \d\.\d{3}\n",
                                        log)), 1, log)
        self.assertEqual(sorted(os.listdir(checkpoints)), ["epoch_01.onnx", "epoch_02.onnx"])
        with open(chosen, "rb") as a, open(os.path.join(checkpoints, "epoch_02.onnx"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual([o.name for o in onnx.load(chosen).graph.output], ["beats"])

    def test_starting_network_of_another_kind_is_one_error_line(self):
        cases = [("not a network", b"not a network", "cannot read the network"),
                 ("another network", None, "not a network of this shape")]
        for name, content, message in cases:
            with self.subTest(name):
                start = os.path.join(self.folder, "start.onnx")
                if content is None:
                    import onnx
                    model = onnx.load(self.model)
                    for t in model.graph.initializer:
                        t.name = t.name.replace("net.tcn.", "net.blocks.")
                    onnx.save(model, start)
                else:
                    with open(start, "wb") as f:
                        f.write(content)
                out = os.path.join(self.folder, "unused.onnx")
                result = subprocess.run([sys.executable, TRAINER, "--corpus", self.corpus, "--out", out, "--cli", CLI,
                                         "--init", start, "--epochs", "1", "--threads", "2"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(result.returncode, 1)
                error = result.stderr.decode().strip()
                self.assertRegex(error, r"^train_beats: .*%s" % message)
                self.assertNotIn("\n", error)
                self.assertFalse(os.path.exists(out))

    def test_corpus_without_audio_is_one_error_line(self):
        empty = os.path.join(self.folder, "no-audio")
        run([sys.executable, GENERATOR, "--out", empty, "--songs", "1", "--no-audio",
             "--min-duration", "10", "--max-duration", "12"], 60)
        result = subprocess.run([sys.executable, TRAINER, "--corpus", empty, "--out", os.path.join(empty, "m.onnx"),
                                 "--cli", CLI], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(), r"^train_beats: no audio for song_00000")
        self.assertFalse(os.path.exists(os.path.join(empty, "m.onnx")))


def run(command, timeout):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (os.path.basename(command[1] if len(command) > 1 else command[0]),
                                                result.stderr.decode(errors="replace")))
    return result.stdout.decode()


if __name__ == "__main__":
    unittest.main()
