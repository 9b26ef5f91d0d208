"""Puts a band song's annotations on the timeline of the recording at hand.

The beats, keys and sections of the band set were annotated on the CDs; the recordings of the set
are other transfers, which start up to 3 s later and run up to 2 % slower. Their chord labels were
moved onto these recordings, so the same chords on both timelines give the map (time on the
recording = scale * annotated time + shift, least squares over the chord changes matched in
order). The map is then refined on the audio itself: the scale and shift within a narrow window
(a tenth of a second, less than half the shortest beat, so no beat can be mistaken for its
neighbour) that put the annotated beats on the strongest onsets. The onset strength at the beats,
before and after, is kept with the song: a map the audio does not confirm leaves the song out.
"""

import difflib
import subprocess

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

SAMPLE_RATE = 22050
HOP = 110            # 5 ms onset frames
FFT = 1024
PEAK_SECONDS = 0.02  # an onset within 20 ms of a beat counts as the beat's
REFINE_SHIFT = 0.1   # seconds either side of the chords' map
REFINE_SCALE = 0.004


def decode(data):
    """Mono float32 samples at SAMPLE_RATE of an audio file's bytes (ffmpeg)."""
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", "pipe:0", "-ac", "1", "-ar", str(SAMPLE_RATE),
                          "-f", "f32le", "pipe:1"], input=data, capture_output=True, check=True)
    return np.frombuffer(run.stdout, dtype=np.float32)


def onset_strength(samples):
    """Standardised log-spectral flux, one value per HOP, smoothed over about PEAK_SECONDS (a
    beat annotated a few ms off its onset still meets it, and the best map stays one)."""
    # A frame's flux rises as an onset enters the last part of its window: its time is a
    # quarter window before its end, so the flux peaks at the onset itself.
    frames = sliding_window_view(np.pad(samples, (3 * FFT // 4, FFT)), FFT)[::HOP]
    window = np.hanning(FFT).astype(np.float32)
    flux, previous = [np.zeros(1)], None
    for start in range(0, len(frames), 2048):  # in blocks: a whole song's spectra take 250 MB
        block = np.log1p(100.0 * np.abs(np.fft.rfft(frames[start:start + 2048] * window, axis=1))).astype(np.float32)
        if previous is not None:
            block = np.vstack([previous, block])
        flux.append(np.maximum(np.diff(block, axis=0), 0.0).sum(axis=1))
        previous = block[-1:]
    flux = np.concatenate(flux)
    flux = (flux - np.median(flux)) / (np.std(flux) + 1e-9)
    sigma = 0.5 * PEAK_SECONDS * SAMPLE_RATE / HOP
    w = int(round(3 * sigma))
    kernel = np.exp(-0.5 * (np.arange(-w, w + 1) / sigma) ** 2)
    return np.convolve(flux, kernel / kernel.max(), mode="same")


def strength_at(beats, strength, scale=1.0, shift=0.0):
    """Mean onset strength at the mapped beats (those inside the recording)."""
    index = np.round((scale * np.asarray(beats) + shift) * SAMPLE_RATE / HOP).astype(int)
    index = index[(index >= 0) & (index < len(strength))]
    return float(strength[index].mean()) if len(index) else 0.0


def chord_map(annotated, recorded):
    """(scale, shift, changes matched) from two chord lists [(start, label)] of the same song."""
    matcher = difflib.SequenceMatcher(None, [c[1] for c in annotated], [c[1] for c in recorded], autojunk=False)
    pairs = np.array([(annotated[b.a + k][0], recorded[b.b + k][0])
                      for b in matcher.get_matching_blocks() for k in range(b.size)]).reshape(-1, 2)
    if len(pairs) < 8:
        return None
    (scale, shift), *_ = np.linalg.lstsq(np.vstack([pairs[:, 0], np.ones(len(pairs))]).T, pairs[:, 1], rcond=None)
    return float(scale), float(shift), len(pairs)


def refine(beats, strength, scale, shift):
    """The scale and shift near the given ones whose beats meet the strongest onsets. The scale
    turns about the beats' middle, so that a change of scale does not move the song as a whole."""
    middle = float(np.mean(beats))
    centre = scale * middle + shift
    best = (strength_at(beats, strength, scale, shift), scale, shift)
    for s in np.linspace(scale - REFINE_SCALE, scale + REFINE_SCALE, 81):
        for d in np.arange(-REFINE_SHIFT, REFINE_SHIFT + 1e-9, 0.002):
            value = strength_at(beats, strength, s, centre + d - s * middle)
            if value > best[0]:
                best = (value, float(s), float(centre + d - s * middle))
    return best[1], best[2]
