"""Makes a synthesized training excerpt sound more like a produced recording, stem by stem: a room
of its own for some stems, an EQ curve per stem and one for the whole mix, bus compression and a
wider spread of levels. Every change is made to the stems (the bus compressor's gain is the same
for all of them), so the mix stays their sum and the stems stay the truth of what the mix holds.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus"))
import recording  # noqa: E402

RATE = 44100


def convolve(x, ir):
    """x {2, n} through the stereo response ir {m, 2}, cut to n samples."""
    n = x.shape[1]
    size = 1 << (n + ir.shape[0] - 2).bit_length()
    spectrum = np.fft.rfft(x, size, axis=1) * np.fft.rfft(ir.T, size, axis=1)
    return np.fft.irfft(spectrum, size, axis=1)[:, :n].astype(np.float32)


def eq_curve(rng, bins, max_db):
    """A smooth random gain per rfft bin: random dB at log-spaced frequencies, interpolated."""
    freqs = np.linspace(0.0, RATE / 2, bins)
    anchors = np.geomspace(40.0, 16000.0, 6)
    db = np.array([rng.uniform(-max_db, max_db) for _ in anchors])
    return 10.0 ** (np.interp(np.log(np.maximum(freqs, 20.0)), np.log(anchors), db) / 20.0)


def equalise(stems, rng, max_db=6.0, mix_db=3.0):
    """Each stem {s, 2, n} through its own curve, then all through one more (the mastering's)."""
    n = stems.shape[-1]
    spectrum = np.fft.rfft(stems, axis=-1)
    bins = spectrum.shape[-1]
    master = eq_curve(rng, bins, mix_db)
    for s in range(stems.shape[0]):
        spectrum[s] *= eq_curve(rng, bins, max_db) * master
    return np.fft.irfft(spectrum, n, axis=-1).astype(np.float32)


def bus_compress(stems, rng, block=512):
    """One gain curve from the mix's envelope (threshold, ratio, release at random) applied to
    every stem: what a compressor on the mix bus does, without breaking the sum."""
    mix = stems.sum(axis=0)
    n = mix.shape[-1]
    frames = -(-n // block)
    padded = np.zeros((2, frames * block), dtype=np.float64)
    padded[:, :n] = mix
    level = np.sqrt(np.mean(padded.reshape(2, frames, block) ** 2, axis=(0, 2)) + 1e-12)
    db = 20 * np.log10(level)
    threshold = np.percentile(db, rng.uniform(30, 80))
    ratio = rng.uniform(1.5, 6.0)
    over = np.maximum(db - threshold, 0.0)
    target = -over * (1.0 - 1.0 / ratio)
    release = np.exp(-block / (RATE * rng.uniform(0.05, 0.4)))
    gain = np.empty_like(target)
    g = 0.0
    for i, t in enumerate(target):  # instant attack, exponential release
        g = t if t < g else release * g + (1 - release) * t
        gain[i] = g
    centres = (np.arange(frames) + 0.5) * block
    curve = 10.0 ** (np.interp(np.arange(n), centres, gain) / 20.0)
    return (stems * curve[None, None, :]).astype(np.float32)


def like_a_recording(stems, rng, room_share=0.5):
    """Stems {4, 2, n} float32 with rooms, EQ and bus compression at random (rng: random.Random)."""
    out = stems.copy()
    for s in range(out.shape[0]):
        if rng.random() < room_share and np.any(out[s]):
            ir, _ = recording.room_impulse(rng, RATE)
            out[s] = convolve(out[s], ir)
    if rng.random() < 0.7:
        out = equalise(out, rng)
    if rng.random() < 0.5:
        out = bus_compress(out, rng)
    return out
