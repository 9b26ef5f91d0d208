"""The separation network's exported form, and the corpus -> train -> ONNX -> lyrovant-cli -> scores path."""

import contextlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "training"))
sys.dont_write_bytecode = True

import separation_network as sn  # noqa: E402
import train_separation as ts  # noqa: E402

GENERATOR = os.path.join(ROOT, "tools", "corpus", "generate_corpus.py")
TRAINER = os.path.join(ROOT, "tools", "training", "train_separation.py")
EVALUATOR = os.path.join(ROOT, "tools", "training", "evaluate_separation.py")
CLI = os.environ.get("LYROVANT_CLI", os.path.join(ROOT, "build", "bin", "lyrovant-cli"))
SMALL_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"


class PassThrough(torch.nn.Module):
    """Masks of one: every stem is the mix."""

    def forward(self, magnitude):
        return torch.ones(magnitude.shape[0], len(sn.STEMS), magnitude.shape[2], magnitude.shape[3])


class SeparatorExportTest(unittest.TestCase):
    """The exported model's own transforms give what training computed with torch's."""

    def test_the_convolution_transforms_equal_the_training_transforms(self):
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
            # float32 weights plus a little graph: the 2 x 8 MB kernels are built when it runs
            self.assertLess(os.path.getsize(path), sn.parameter_count(net) * 4 * 1.05 + 200000)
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
        for bad in ["1,2,1", "1,x,1,1", "1,-1,1,1", "0,0,0,0"]:
            with self.assertRaises(SystemExit, msg=bad), contextlib.redirect_stderr(io.StringIO()):
                ts.parse_args(["--corpus", "c", "--out", "o", "--stem-weights", bad])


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
            # A continued run whose steps only do harm keeps the network it started from.
            harmed = os.path.join(work, "harmed.dat")
            r = subprocess.run([sys.executable, TRAINER, "--corpus", corpus, "--dev", corpus, "--out", harmed,
                                "--steps", "2", "--batch", "2", "--seconds", "1", "--threads", "2", "--check-every", "1",
                                "--init", model + ".pt", "--lr", "1000"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("kept step 0", r.stdout)
            start, kept = torch.load(model + ".pt"), torch.load(harmed + ".pt")
            self.assertTrue(all(torch.equal(start[k], kept[k]) for k in start))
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
