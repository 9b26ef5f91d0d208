"""The separation network's exported form, and the corpus -> train -> ONNX -> lyrovant-cli -> scores path."""

import contextlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave
from unittest import mock

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "training"))
sys.dont_write_bytecode = True

import separation_augment as sa  # noqa: E402
import separation_network as sn  # noqa: E402
import train_separation as ts  # noqa: E402

GENERATOR = os.path.join(ROOT, "tools", "corpus", "generate_corpus.py")
TRAINER = os.path.join(ROOT, "tools", "training", "train_separation.py")
EVALUATOR = os.path.join(ROOT, "tools", "training", "evaluate_separation.py")
CLI = os.environ.get("LYROVANT_CLI", os.path.join(ROOT, "build", "bin", "lyrovant-cli"))
SMALL_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
SHIPPED_MODEL = os.path.join(ROOT, "src", "resources", "assets4.dat")


class PassThrough(torch.nn.Module):
    """Masks of one: every stem is the mix."""

    def forward(self, magnitude):
        return torch.ones(magnitude.shape[0], len(sn.STEMS), magnitude.shape[2], magnitude.shape[3])


class ShareOfMixTest(unittest.TestCase):
    """The stems' masks never claim more than the whole mix, so the rest never turns negative."""

    def test_masks_that_claim_more_than_a_bin_are_scaled_to_it(self):
        for masks, shared in (([0.9, 0.6, 0.5], [0.45, 0.3, 0.25]),   # a kick and a bass share a bin
                              ([1.0, 1.0, 0.0], [0.5, 0.5, 0.0]),
                              ([0.2, 0.3, 0.1], [0.2, 0.3, 0.1]),     # room left for the rest: kept
                              ([1.0, 0.0, 0.0], [1.0, 0.0, 0.0]),
                              ([0.0, 0.0, 0.0], [0.0, 0.0, 0.0])):    # silence stays silence
            got = sn.share_of_mix(torch.tensor(masks).reshape(1, 3, 1, 1)).reshape(3)
            self.assertTrue(torch.allclose(got, torch.tensor(shared), atol=1e-6), (masks, got.tolist()))

    def test_the_network_leaves_the_rest_a_share_of_every_bin(self):
        torch.manual_seed(5)
        net = sn.MaskNetwork().eval()
        with torch.no_grad():
            for p in net.out.parameters():
                p.add_(3.0)  # every sigmoid near 1: three stems claiming each bin
            masks = net(torch.rand(1, 2, sn.BINS, 12))
        self.assertLessEqual(masks.sum(dim=1).max().item(), 1.0 + 1e-5)
        self.assertGreaterEqual(masks.min().item(), 0.0)


class SeparatorExportTest(unittest.TestCase):
    """The exported model's own transforms give what training computed with torch's."""

    def test_the_exported_transforms_equal_the_training_transforms(self):
        torch.manual_seed(3)
        net = sn.MaskNetwork().eval()
        n = 3 * sn.HOP * 40 + 123  # not a whole number of hops
        audio = torch.randn(1, 2, n) * 0.1
        with torch.no_grad():
            exported = sn.RawAudioSeparator(net, n)(audio)
            spec = sn.separate_spectra(net, audio)
            trained = torch.istft(spec.reshape(-1, sn.BINS, spec.shape[-1]), sn.N_FFT, sn.HOP,
                                  window=sn.window().float(), center=True, length=n).reshape(1, 3, 2, n)
            identity = sn.RawAudioSeparator(PassThrough(), n)(audio)
        self.assertEqual(tuple(exported.shape), (1, 3, 2, n))
        self.assertLess((exported - trained).abs().max().item(), 1e-5)
        for s in range(3):
            self.assertLess((identity[0, s] - audio[0]).abs().max().item(), 1e-5)

    def test_the_model_file_carries_weights_not_transform_kernels(self):
        work = tempfile.mkdtemp(prefix="separation-export-")
        try:
            path = os.path.join(work, "assets4.dat")
            net = sn.MaskNetwork()
            sn.export(net, path, samples=sn.HOP * 64)
            # float32 weights plus a little graph: the transforms' matrices are built when it runs
            self.assertLess(os.path.getsize(path), sn.parameter_count(net) * 4 * 1.05 + 200000)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_a_model_file_gives_back_the_network_it_was_written_from(self):
        # Continuing from the shipped model needs its weights; it has no checkpoint beside it.
        work = tempfile.mkdtemp(prefix="separation-reimport-")
        try:
            torch.manual_seed(4)
            net = sn.MaskNetwork(width=24)
            with torch.no_grad():  # trained weights: no two alike (the export shares equal ones)
                for p in net.parameters():
                    p.add_(torch.randn_like(p) * 0.01)
            path = os.path.join(work, "assets4.dat")
            sn.export(net, path, samples=sn.HOP * 16)
            back = sn.network_from_model(path).state_dict()
            self.assertEqual(set(back), set(net.state_dict()))
            self.assertTrue(all(torch.equal(back[k], v) for k, v in net.state_dict().items()))
            # A model of the right form without a network's weights is refused.
            empty = os.path.join(work, "empty.dat")
            sn.export(PassThrough(), empty, samples=sn.HOP * 16)
            with self.assertRaisesRegex(ValueError, "no separation network"):
                sn.network_from_model(empty)
        finally:
            shutil.rmtree(work, ignore_errors=True)


class TrainingLossTest(unittest.TestCase):
    """Training scores magnitudes only; that must be the loss of the masked complex mixture the
    exported model gives, with "the rest" as what the three stems leave of the mix."""

    def test_the_magnitude_loss_equals_the_loss_of_the_masked_mixture(self):
        torch.manual_seed(5)
        net = sn.MaskNetwork(width=32)
        stems = torch.randn(2, 4, 2, sn.HOP * 30) * 0.1
        mix = stems.sum(dim=1)
        with torch.no_grad():
            est = sn.separate_spectra(net, mix)  # complex {B, 3, 2, BINS, frames}
            truth = sn.spectra(stems.reshape(8, 2, -1)).reshape(2, 4, 2, sn.BINS, -1).abs()
            rest = sn.spectra(mix) - est.sum(dim=1)
            expected = (est.abs() - truth[:, :3]).abs().mean() + (rest.abs() - truth[:, 3]).abs().mean()
            mix_magnitude, stem_magnitudes = ts.magnitudes_of(stems)
            self.assertLess((stem_magnitudes - truth).abs().max().item(), 1e-4)
            self.assertLess(abs(ts.loss_of(net, mix_magnitude, stem_magnitudes).item() - expected.item()), 1e-5)

    def test_stem_weights_scale_each_stems_term(self):
        torch.manual_seed(6)
        net = sn.MaskNetwork(width=16)
        mix, stems = ts.magnitudes_of(torch.randn(2, 4, 2, sn.HOP * 20) * 0.1)
        with torch.no_grad():
            masks = net(mix)
            named = [(masks[:, i].unsqueeze(1) * mix - stems[:, i]).abs().mean().item() for i in range(3)]
            rest = ((1.0 - masks.sum(dim=1)).abs().unsqueeze(1) * mix - stems[:, 3]).abs().mean().item()
            for weights in [(1, 1, 1, 1), (1, 2, 1, 1), (1.5, 2, 1, 0.5), (0, 0, 0, 1)]:
                expected = sum(w * t for w, t in zip(weights, named)) / 3 + weights[3] * rest
                self.assertAlmostEqual(ts.loss_of(net, mix, stems, weights).item(), expected, places=5, msg=weights)
            # Each excerpt's stems weighed on their own: all ones is the plain loss, a 0 drops that
            # excerpt's term (still divided by the whole batch).
            def per(i, b):
                m, x, s = masks[b:b + 1], mix[b:b + 1], stems[b:b + 1]
                got = m[:, i].unsqueeze(1) * x if i < 3 else (1.0 - m.sum(dim=1)).abs().unsqueeze(1) * x
                return (got - s[:, i]).abs().mean().item()

            for taught in [((1, 1, 1, 1), (1, 1, 1, 1)), ((0, 0, 1, 1), (1, 1, 1, 1)), ((0, 1, 0, 0), (1, 0, 1, 1))]:
                weights = (1.5, 2, 1, 0.5)
                terms = [sum(per(i, b) * taught[b][i] for b in range(2)) / 2 for i in range(4)]
                expected = sum(w * t for w, t in zip(weights, terms[:3])) / 3 + weights[3] * terms[3]
                got = ts.loss_of(net, mix, stems, weights, torch.tensor(taught, dtype=torch.float32)).item()
                self.assertAlmostEqual(got, expected, places=5, msg=taught)
        for bad in ["1,2,1", "1,x,1,1", "1,-1,1,1", "0,0,0,0"]:
            with self.assertRaises(SystemExit, msg=bad), contextlib.redirect_stderr(io.StringIO()):
                ts.parse_args(["--corpus", "c", "--out", "o", "--stem-weights", bad])


def write_song(folder, stems, width):
    """A song folder of four stereo stems {4, 2, n} in [-1, 1), `width`-byte PCM."""
    os.makedirs(folder)
    for name, x in zip(ts.ALL_STEMS, stems):
        scale = 2 ** (8 * width - 1)
        pcm = np.clip(np.round(x.T.reshape(-1) * scale), -scale, scale - 1).astype("<i4")
        raw = pcm.astype("<i2").tobytes() if width == 2 else \
            np.stack([(pcm >> s) & 255 for s in (0, 8, 16)], axis=1).astype(np.uint8).tobytes()
        with wave.open(os.path.join(folder, name + ".wav"), "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(width)
            w.setframerate(sn.RATE)
            w.writeframes(raw)


class RealRecordingsTest(unittest.TestCase):
    """Produced recordings with stems join the training: 24-bit stems, a development slice that
    training never reads, songs without their vocals."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="separation-real-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def test_24_bit_stems_read_as_written(self):
        x = np.random.default_rng(1).uniform(-0.9, 0.9, (4, 2, 500))
        for width in (2, 3):
            write_song(os.path.join(self.work, "w%d.stems" % width), x, width)
            got = ts.Song(os.path.join(self.work, "w%d.stems" % width)).excerpt(100, 300)
            self.assertLess(np.abs(got - x[:, :, 100:400]).max(), 1.0 / 2 ** (8 * width - 2), width)

    def test_training_excerpts_never_reach_the_development_slice(self):
        # Every sample holds its own position in the song, so an excerpt shows where it came from.
        n, length = 1000, 40000
        ramp = np.arange(length) / length
        for name in ("a", "b"):
            write_song(os.path.join(self.work, name + ".stems"), np.broadcast_to(ramp, (4, 2, length)), 3)
        songs = ts.songs_of(self.work)
        train, dev = ts.real_spans(songs, n)
        lo, hi = ts.DEV_SLICE
        rng = random.Random(2)
        seen = np.concatenate([ts.real_excerpt(train, rng, n).reshape(-1) for _ in range(400)])
        self.assertFalse(np.any((seen > lo + 1e-5) & (seen < hi - 1e-5)), "trained on the development slice")
        self.assertGreater(seen.max(), hi)  # both training stretches are drawn from
        dev_seen = np.concatenate([s.excerpt(rng, n).reshape(-1) for s in dev for _ in range(20)])
        self.assertTrue(np.all((dev_seen >= lo - 1e-5) & (dev_seen <= hi + 1e-5)))

    def test_recording_likeness_and_voiceless_excerpts_work_with_or_without_recordings(self):
        # A run on synthesized songs alone must be able to sound like recordings and learn silent
        # vocals; recordings joining the run bring both unless told otherwise.
        length = sn.RATE
        x = np.random.default_rng(3).uniform(-0.2, 0.2, (4, 2, length))
        write_song(os.path.join(self.work, "real", "s.stems"), x, 3)
        write_song(os.path.join(self.work, "synth", "t.stems"), x[::-1].copy(), 2)
        real_folder = os.path.join(self.work, "real")
        real = ts.songs_of(real_folder)
        synth = ts.songs_of(os.path.join(self.work, "synth"))
        train, dev = ts.real_spans(real, sn.HOP * 8)
        # options, (like-recording share, voiceless share) they come to
        cases = [
            ([], (0.0, 0.0)),
            (["--real", real_folder], (ts.WIDEN_SHARE, ts.NO_VOICE_SHARE)),
            (["--real", real_folder, "--real-share", "0"], (ts.WIDEN_SHARE, ts.NO_VOICE_SHARE)),
            (["--like-recordings", "0.6", "--no-voice-share", "0.2"], (0.6, 0.2)),
            (["--like-recordings", "1"], (1.0, 0.0)),
            (["--real", real_folder, "--like-recordings", "0", "--no-voice-share", "0"], (0.0, 0.0)),
        ]
        for options, shares in cases:
            args = ts.parse_args(["--corpus", "c", "--out", "o"] + options)
            self.assertEqual((args.like_recordings, args.no_voice_share), shares, options)
            spans = train if args.real else ()
            made_like = []
            real_like = lambda stems, rng: made_like.append(1) or stems  # noqa: E731
            voices = []
            with mock.patch.object(ts.sa, "like_a_recording", side_effect=real_like):
                for i in range(6):
                    _, stems = ts.draw_batch(synth, random.Random(i), 8, sn.HOP * 8, real=spans,
                                             real_share=args.real_share if args.real else 0.0,
                                             like_share=args.like_recordings, no_voice_share=args.no_voice_share)
                    voices += [float(stems[b, ts.VOCALS].max()) for b in range(8)]
            self.assertEqual(bool(made_like), args.like_recordings > 0, options)
            self.assertEqual(any(v == 0.0 for v in voices), args.no_voice_share > 0, options)
            self.assertTrue(any(v > 0.0 for v in voices), options)
        for bad in ["1.5", "-0.1", "x"]:
            for option in ("--like-recordings", "--no-voice-share"):
                with self.assertRaises(SystemExit, msg=(option, bad)), contextlib.redirect_stderr(io.StringIO()):
                    ts.parse_args(["--corpus", "c", "--out", "o", option, bad])
        dev_batch = ts.real_dev_batches(dev, 1, 4, sn.HOP * 8, count=1)[0][1]
        self.assertEqual([float(dev_batch[b, ts.VOCALS].max()) > 0 for b in range(4)], [True, False, True, False])

    def test_real_excerpts_train_only_the_stems_named(self):
        # Recordings' drums and bass may be left out of the loss while their voices still teach:
        # on a real excerpt the stems not named weigh 0, on a synthesized one every stem weighs 1.
        length = sn.RATE
        x = np.random.default_rng(4).uniform(-0.2, 0.2, (4, 2, length))
        write_song(os.path.join(self.work, "real", "s.stems"), x, 3)
        write_song(os.path.join(self.work, "synth", "t.stems"), np.zeros_like(x), 2)  # tells the real ones
        real_folder = os.path.join(self.work, "real")
        train, _ = ts.real_spans(ts.songs_of(real_folder), sn.HOP * 8)
        synth = ts.songs_of(os.path.join(self.work, "synth"))
        # options, the weights of Bass, Drums, Vocals and the rest on a real excerpt (None: no weights)
        cases = [
            ([], None),
            (["--real-stems", "vocals,rest"], (0.0, 0.0, 1.0, 1.0)),
            (["--real-stems", "Drums"], (0.0, 1.0, 0.0, 0.0)),
            (["--real-stems", "rest, bass"], (1.0, 0.0, 0.0, 1.0)),
            (["--real-stems", "bass,drums,vocals,rest"], (1.0, 1.0, 1.0, 1.0)),
        ]
        for options, real_weights in cases:
            args = ts.parse_args(["--corpus", "c", "--out", "o", "--real", real_folder] + options)
            self.assertEqual(args.real_stems, real_weights, options)
            plain = ts.draw_batch(synth, random.Random(1), 8, sn.HOP * 8, real=train, real_share=0.5)
            drawn = ts.draw_batch(synth, random.Random(1), 8, sn.HOP * 8, real=train, real_share=0.5,
                                  real_taught=args.real_stems)
            self.assertEqual(len(drawn), 2 if real_weights is None else 3, options)
            # The weights draw nothing from the random stream: the excerpts stay the same.
            self.assertTrue(torch.equal(plain[1], drawn[1]), options)
            if real_weights is None:
                continue
            is_real = [float(drawn[1][i].max()) > 0 for i in range(8)]
            rows = [tuple(r) for r in drawn[2].tolist()]
            self.assertEqual(rows, [real_weights if r else (1.0,) * 4 for r in is_real], options)
        self.assertTrue(any(is_real) and not all(is_real))
        for bad in ["voice", "vocals,", "", "the rest", "bass;drums"]:
            err = io.StringIO()
            with self.assertRaises(SystemExit, msg=bad), contextlib.redirect_stderr(err):
                ts.parse_args(["--corpus", "c", "--out", "o", "--real", real_folder, "--real-stems", bad])
            self.assertIn("--real-stems takes stems of bass, drums, vocals, rest", err.getvalue(), bad)
        err = io.StringIO()
        with self.assertRaises(SystemExit), contextlib.redirect_stderr(err):
            ts.parse_args(["--corpus", "c", "--out", "o", "--real-stems", "vocals"])
        self.assertIn("--real-stems needs --real", err.getvalue())

    def test_recording_effects_keep_silence_silent_and_compress_the_bus_alike(self):
        rng = random.Random(5)
        n = sn.RATE
        t = np.arange(n) / sn.RATE
        loud = (np.sin(2 * np.pi * 220 * t) * 10 ** (-30 * t / 20)).astype(np.float32)  # 0 to -30 dB
        stems = np.stack([np.stack([loud, loud]) * g for g in (1.0, 0.5, 0.0, 0.25)]).astype(np.float32)
        for _ in range(5):
            out = sa.like_a_recording(stems, rng, room_share=1.0)
            self.assertEqual(out.shape, stems.shape)
            self.assertTrue(np.all(np.isfinite(out)))
            self.assertEqual(float(np.abs(out[2]).max()), 0.0)  # no voice appears where none was
        squeezed = sa.bus_compress(stems, random.Random(6))
        # One gain for every stem: their ratios hold sample by sample.
        live = np.abs(stems[0]) > 1e-3
        self.assertLess(np.abs(squeezed[1][live] / squeezed[0][live] - 0.5).max(), 1e-4)
        level = lambda x, a, b: np.sqrt(np.mean(x[0, :, int(a * n):int(b * n)] ** 2))  # noqa: E731
        self.assertLess(level(squeezed, 0.1, 0.4) / level(squeezed, 0.6, 0.9),
                        level(stems, 0.1, 0.4) / level(stems, 0.6, 0.9) * 0.9)


class BlendTest(unittest.TestCase):
    """A continued run may keep a mixture of its start and its kept step: the one the development
    score likes best, the kept step itself among the candidates."""

    def test_the_best_scoring_blend_is_kept(self):
        torch.manual_seed(8)
        start, kept = sn.MaskNetwork(width=8).state_dict(), sn.MaskNetwork(width=8).state_dict()
        net = sn.MaskNetwork(width=8)
        # A score whose best lies a quarter of the way from the start to the kept step.
        target = ts.blend(start, kept, 0.25)
        score = lambda n: sum(float((v - target[k]).abs().sum()) for k, v in n.state_dict().items())  # noqa: E731
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(ts.best_blend(net, start, kept, [0.0, 0.25, 0.5], score)[0], 0.25)
            self.assertEqual(ts.best_blend(net, start, kept, [0.5, 0.75], lambda n: -score(n))[0], 1.0)
        self.assertTrue(all(torch.equal(v, kept[k]) for k, v in net.state_dict().items()))
        for bad in (["--blend", "0.5"], ["--init", "m.dat", "--blend", "1.5"], ["--init", "m.dat", "--blend", "x"]):
            with self.assertRaises(SystemExit, msg=bad), contextlib.redirect_stderr(io.StringIO()):
                ts.parse_args(["--corpus", "c", "--out", "o"] + bad)


class TrainOnlyTest(unittest.TestCase):
    """--train-only teaches one mask's rows of the last projection and holds every other weight
    bit for bit, through Adam's steps and a blend with the start."""

    def test_only_the_named_masks_rows_change(self):
        work = tempfile.mkdtemp(prefix="separation-train-only-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        x = np.random.default_rng(6).uniform(-0.3, 0.3, (4, 2, 2 * sn.RATE))
        write_song(os.path.join(work, "corpus", "s.stems"), x, 2)
        corpus, start_file, out = os.path.join(work, "corpus"), os.path.join(work, "start.pt"), os.path.join(work, "m.dat")
        torch.manual_seed(9)
        torch.save(sn.MaskNetwork(width=8).state_dict(), start_file)
        start = torch.load(start_file)
        for stem, options in (("vocals", ["--dev", corpus, "--check-every", "1", "--blend", "0.75"]), ("bass", [])):
            with contextlib.redirect_stdout(io.StringIO()) as printed:
                code = ts.main(["--corpus", corpus, "--out", out, "--steps", "3", "--batch", "2", "--seconds", "1",
                                "--threads", "1", "--loaders", "0", "--width", "8", "--lr", "0.05",
                                "--init", start_file, "--train-only", stem] + options)
            self.assertEqual(code, 0, stem)
            self.assertIn("largest change of a held weight: 0\n", printed.getvalue(), stem)
            rows = ts.mask_rows(ts.MASK_WORDS.index(stem))
            got = torch.load(out + ".pt")
            for k, v in got.items():
                if k in ("out.weight", "out.bias"):
                    self.assertTrue(torch.equal(v[~rows], start[k][~rows]), (stem, k))
                    if stem == "bass":  # the vocals run may keep step 0 or a blend: nothing to move
                        self.assertFalse(torch.equal(v[rows], start[k][rows]), (stem, k))
                else:
                    self.assertTrue(torch.equal(v, start[k]), (stem, k))
        with self.assertRaises(SystemExit), contextlib.redirect_stderr(io.StringIO()):
            ts.parse_args(["--corpus", "c", "--out", "o", "--train-only", "rest"])


class SeparationPipelineTest(unittest.TestCase):
    """Two short songs with stems, two training steps, the program's separation, the score table."""

    def test_a_trained_model_separates_through_the_program_and_is_scored(self):
        self.assertTrue(os.path.isfile(CLI), "lyrovant-cli not built: %s" % CLI)
        work = tempfile.mkdtemp(prefix="separation-pipeline-")
        try:
            corpus = os.path.join(work, "corpus")
            subprocess.run([sys.executable, GENERATOR, "--out", corpus, "--songs", "2", "--stems", "4", "--seed", "2",
                            "--min-duration", "8", "--max-duration", "10", "--soundfont", SMALL_SOUNDFONT,
                            "--styles", "rock", "--workers", "2"], check=True, stdout=subprocess.DEVNULL)
            model = os.path.join(work, "assets4.dat")
            r = subprocess.run([sys.executable, TRAINER, "--corpus", corpus, "--dev", corpus, "--out", model,
                                "--steps", "2", "--batch", "2", "--seconds", "1", "--threads", "2", "--check-every", "1"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("kept step", r.stdout)
            # Its checkpoint cannot start a network of another width: refused with a message.
            r = subprocess.run([sys.executable, TRAINER, "--corpus", corpus, "--out", os.path.join(work, "wide.dat"),
                                "--steps", "1", "--init", model + ".pt", "--width", "64"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn("holds a network of --width 256", r.stderr)
            # A continued run whose steps only do harm keeps the network it started from: the
            # shipped one, which separates these songs far better than a step of rate 1000 leaves
            # it (a network of two steps may not: its masks can score below saturated ones).
            harmed = os.path.join(work, "harmed.dat")
            r = subprocess.run([sys.executable, TRAINER, "--corpus", corpus, "--dev", corpus, "--out", harmed,
                                "--steps", "2", "--batch", "2", "--seconds", "1", "--threads", "2", "--check-every", "1",
                                "--init", SHIPPED_MODEL, "--width", "384", "--lr", "1000"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("kept step 0", r.stdout)
            start, kept = sn.network_from_model(SHIPPED_MODEL).state_dict(), torch.load(harmed + ".pt")
            self.assertTrue(all(torch.equal(start[k], kept[k]) for k in start))
            # Continued from the model file itself, with the corpus also standing in for recordings
            # that teach two stems: the real development slice is scored.
            r = subprocess.run([sys.executable, TRAINER, "--corpus", corpus, "--dev", corpus, "--real", corpus,
                                "--out", os.path.join(work, "real.dat"), "--steps", "2", "--batch", "2",
                                "--seconds", "1", "--threads", "2", "--check-every", "1", "--init", model,
                                "--blend", "0.5", "--real-stems", "vocals,rest"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("real dev", r.stdout)
            self.assertIn("the real excerpts train Vocals, the rest", r.stdout)
            self.assertIn("kept a blend of", r.stdout)
            self.assertIn("kept step", r.stdout)
            figures = os.path.join(work, "figures.json")
            r = subprocess.run([sys.executable, EVALUATOR, "--corpus", corpus, "--model", model, "--cli", CLI,
                                "--songs", "1", "--seconds", "5", "--workers", "1", "--json", figures],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(figures) as f:
                summary = json.load(f)["summary"]
            self.assertTrue({"Drums", "Bass"} <= set(summary), summary)
            for stem, s in summary.items():
                # The ideal mask is the ceiling: it beats the mix on every stem that sounds.
                self.assertGreater(s["ceiling"], s["floor"], stem)
            self.assertIn("| Drums |", r.stdout)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_a_corpus_without_stems_is_refused_with_a_message(self):
        work = tempfile.mkdtemp(prefix="separation-empty-")
        try:
            r = subprocess.run([sys.executable, TRAINER, "--corpus", work, "--out", os.path.join(work, "m.dat"),
                                "--steps", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 2)
            self.assertIn("no songs with stems", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "m.dat")))
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
