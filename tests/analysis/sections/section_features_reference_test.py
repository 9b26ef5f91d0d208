"""The section analysis's mel filter bank, DCT and MFCC against numpy/scipy references.

Run by ctest with the path of section_features_reference_dump, which prints the C++
results together with their inputs."""

import json
import subprocess
import sys
import unittest

import numpy as np
import scipy.fft

TOLERANCE = 1e-4
DUMP = None


def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    log_step = np.log(6.4) / 27.0
    return np.where(f < 1000.0, f * 3.0 / 200.0, 15.0 + np.log(np.maximum(f, 1e-12) / 1000.0) / log_step)


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    log_step = np.log(6.4) / 27.0
    return np.where(m < 15.0, m * 200.0 / 3.0, 1000.0 * np.exp(log_step * (m - 15.0)))


def slaney_filter_bank(sr, n_fft, n_mels, fmin, fmax):
    freqs = np.fft.rfftfreq(n_fft, d=1.0 / sr)
    edges = mel_to_hz(np.linspace(hz_to_mel(fmin), hz_to_mel(fmax), n_mels + 2))
    widths = np.diff(edges)
    ramps = np.subtract.outer(edges, freqs)
    weights = np.zeros((n_mels, len(freqs)))
    for i in range(n_mels):
        lower = -ramps[i] / widths[i]
        upper = ramps[i + 2] / widths[i + 1]
        weights[i] = np.maximum(0.0, np.minimum(lower, upper))
    weights *= (2.0 / (edges[2:n_mels + 2] - edges[:n_mels]))[:, None]
    return weights


def reference_mfcc(signal, sr, n_fft, hop, n_mels, n_mfcc):
    padded = np.pad(signal.astype(np.float64), n_fft // 2, mode="reflect")
    window = 0.5 * (1.0 - np.cos(2.0 * np.pi * np.arange(n_fft) / n_fft))
    frames = (len(padded) - n_fft) // hop + 1
    power = np.empty((frames, n_fft // 2 + 1))
    for t in range(frames):
        power[t] = np.abs(np.fft.rfft(padded[t * hop:t * hop + n_fft] * window)) ** 2
    mel = power @ slaney_filter_bank(sr, n_fft, n_mels, 0, sr // 2).T
    db = 10.0 * np.log10(np.maximum(mel, 1e-10))
    db = np.maximum(db, db.max() - 80.0)
    return scipy.fft.dct(db, type=2, norm="ortho", axis=1)[:, :n_mfcc]


def matrix(data, name):
    rows, cols = data[name + "_shape"]
    return np.asarray(data[name], dtype=np.float64).reshape(rows, cols)


class SectionFeaturesReferenceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = json.loads(subprocess.check_output([DUMP]))

    def test_mel_filter_bank_matches_slaney_reference(self):
        for sr, n_fft in ((11025, 1024), (22050, 2048)):
            with self.subTest(sr=sr):
                ours = matrix(self.data, "mel_%d" % sr)
                ref = slaney_filter_bank(sr, n_fft, 128, 0, sr // 2)
                self.assertEqual(ours.shape, ref.shape)
                self.assertLess(np.max(np.abs(ours - ref)), TOLERANCE)

    def test_dct_matches_scipy(self):
        x = matrix(self.data, "dct_input")
        for name, norm in (("dct_ortho", "ortho"), ("dct_plain", None)):
            with self.subTest(norm=norm):
                ref = scipy.fft.dct(x, type=2, norm=norm, axis=1)
                scale = max(1.0, np.max(np.abs(ref)))
                self.assertLess(np.max(np.abs(matrix(self.data, name) - ref)) / scale, TOLERANCE)

    def test_mfcc_matches_reference(self):
        for sr, n_fft, hop in ((11025, 1024, 256), (22050, 2048, 512)):
            with self.subTest(sr=sr):
                signal = np.asarray(self.data["signal_%d" % sr], dtype=np.float32)
                ref = reference_mfcc(signal, sr, n_fft, hop, 128, 13)
                frames = self.data["mfcc_%d_frames" % sr]
                ours = np.asarray(self.data["mfcc_%d" % sr]).reshape(frames, 13)
                self.assertEqual(ours.shape, ref.shape)
                scale = max(1.0, np.max(np.abs(ref)))
                self.assertLess(np.max(np.abs(ours - ref)) / scale, TOLERANCE)


if __name__ == "__main__":
    DUMP = sys.argv.pop(1)
    unittest.main(verbosity=2)
