#!/usr/bin/python3
"""Measures stem separation on held-out songs of a separation corpus, through the program's own
separation (`lyrovant-cli separate`), beside the mix itself as every stem's estimate (the floor)
and the ideal ratio mask made from the true stems (the ceiling).

    evaluate_separation.py --corpus DIR --model assets4.dat --cli build/bin/lyrovant-cli
        [--songs N] [--seconds 30] [--json figures.json] [--workers W]

SDR, SIR and SAR (mir_eval.separation, on each song's middle `seconds`, channels averaged) per
stem; the tables give the median over the songs and the SDR improvement over the floor. A stem
that is silent in a song is left out of that song's figures (its SDR is undefined). A song whose
stems are only its voice and the rest of it ("Vocals" and "Accompaniment", as vocal separation
sets publish them) scores "Accompaniment" against the sum of the drums, bass and the rest.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np
import mir_eval

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

STEMS = ["Drums", "Bass", "the rest", "Vocals"]
ACCOMPANIMENT = "Accompaniment"
RATE = 44100
N_FFT, HOP = 2048, 512


def read_wav(path):
    with wave.open(path) as w:
        if w.getframerate() != RATE:
            raise ValueError("%s is not at 44.1 kHz" % path)
        width = w.getsampwidth()
        raw = w.readframes(w.getnframes())
        channels = w.getnchannels()
    if width == 2:
        x = np.frombuffer(raw, dtype="<i2") / 32768.0
    elif width == 3:
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3)
        x = ((b[:, 0].astype(np.int32) | (b[:, 1].astype(np.int32) << 8) | (b[:, 2].astype(np.int32) << 16))
             << 8 >> 8) / 8388608.0
    else:
        raise ValueError("%s: %d-byte samples are not read here" % (path, width))
    return x.reshape(-1, channels).T


def excerpt(x, seconds):
    n = int(seconds * RATE)
    start = max(0, (x.shape[-1] - n) // 2)
    return x[..., start:start + n]


def ideal_ratio_mask(mix, truth):
    """Each stem's magnitude share of the mix's spectrum, applied to the mix (channels apart)."""
    from numpy.lib.stride_tricks import sliding_window_view
    window = np.hanning(N_FFT + 1)[:-1]
    n = mix.shape[-1]
    pad = N_FFT // 2

    def stft(x):
        y = np.pad(x, (pad, pad + N_FFT))
        frames = sliding_window_view(y, N_FFT)[::HOP] * window
        return np.fft.rfft(frames, axis=1)

    def istft(spec):
        frames = np.fft.irfft(spec, N_FFT, axis=1) * window
        out = np.zeros(frames.shape[0] * HOP + N_FFT)
        norm = np.zeros_like(out)
        for i, f in enumerate(frames):
            out[i * HOP:i * HOP + N_FFT] += f
            norm[i * HOP:i * HOP + N_FFT] += window ** 2
        return (out / np.maximum(norm, 1e-8))[pad:pad + n]

    estimates = np.zeros_like(truth)
    for c in range(mix.shape[0]):
        m = stft(mix[c])
        mags = np.stack([np.abs(stft(t[c])) for t in truth])
        share = mags / np.maximum(mags.sum(axis=0), 1e-12)
        for s in range(truth.shape[0]):
            estimates[s, c] = istft(share[s] * m)
    return estimates


def truth_stems(folder):
    """The stems a song's folder holds: the four, or its voice and its accompaniment."""
    if os.path.isfile(os.path.join(folder, ACCOMPANIMENT + ".wav")):
        return ["Vocals", ACCOMPANIMENT]
    return STEMS


def as_truth_stems(names, separated):
    """The four estimates as the truth's stems: the accompaniment is the three beside the voice."""
    by_stem = dict(zip(STEMS, separated))
    return np.stack([by_stem[n] if n in by_stem else by_stem["Drums"] + by_stem["Bass"] + by_stem["the rest"]
                     for n in names])


def scores(names, truth, estimates):
    """{stem: (sdr, sir, sar)} over the stems that sound (channels averaged to mono)."""
    live = [i for i in range(len(names)) if np.max(np.abs(truth[i])) > 1e-4]
    if len(live) < 2:  # one sounding stem is the mix itself: nothing to separate, no finite floor
        return {}
    ref = truth[live].mean(axis=1)
    est = estimates[live].mean(axis=1)
    sdr, sir, sar, _ = mir_eval.separation.bss_eval_sources(ref, est, compute_permutation=False)
    return {names[i]: (float(sdr[j]), float(sir[j]), float(sar[j])) for j, i in enumerate(live)}


def silent_stem_levels(names, truth, mix, estimates):
    """{stem: dB the estimate lies under the mix} for the stems silent in the song: a separation
    that invents a voice in a song without one is heard when the vocals are muted."""
    mix_energy = max(float(np.mean(mix ** 2)), 1e-20)
    return {names[i]: 10 * np.log10(mix_energy / max(float(np.mean(estimates[i] ** 2)), 1e-20))
            for i in range(len(names)) if np.max(np.abs(truth[i])) <= 1e-4}


def evaluate_song(job):
    song, model, cli, seconds = job
    folder = song + ".stems"
    names = truth_stems(folder)
    truth_full = np.stack([read_wav(os.path.join(folder, s + ".wav")) for s in names])
    mix_full = read_wav(song + ".wav")
    work = tempfile.mkdtemp(prefix="separation-eval-")
    try:
        r = subprocess.run([cli, "separate", song + ".wav", os.path.join(work, "stems"), "--model", model],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise RuntimeError(r.stderr.decode(errors="replace").strip())
        separated = as_truth_stems(names, [read_wav(os.path.join(work, "stems", s + ".wav")) for s in STEMS])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    truth, mix, separated = excerpt(truth_full, seconds), excerpt(mix_full, seconds), excerpt(separated, seconds)
    return dict(song=os.path.basename(song),
                model=scores(names, truth, separated),
                mix=scores(names, truth, np.stack([mix] * len(names))),
                irm=scores(names, truth, ideal_ratio_mask(mix, truth)),
                silent=silent_stem_levels(names, truth, mix, separated))


def table(results):
    lines = ["| stem | songs | model SDR | mix SDR (floor) | ideal mask SDR (ceiling) | model - floor | ceiling - model | model SIR | model SAR |",
             "|---|---|---|---|---|---|---|---|---|"]
    summary = {}
    for stem in STEMS + [ACCOMPANIMENT]:
        rows = [r for r in results if stem in r["model"]]
        if not rows:
            continue
        med = lambda key, k: float(np.median([r[key][stem][k] for r in rows]))  # noqa: E731
        gain = float(np.median([r["model"][stem][0] - r["mix"][stem][0] for r in rows]))
        gap = float(np.median([r["irm"][stem][0] - r["model"][stem][0] for r in rows]))
        summary[stem] = dict(songs=len(rows), sdr=med("model", 0), floor=med("mix", 0), ceiling=med("irm", 0),
                             improvement=gain, gap=gap, sir=med("model", 1), sar=med("model", 2))
        s = summary[stem]
        lines.append("| %s | %d | %.2f | %.2f | %.2f | %+.2f | %.2f | %.2f | %.2f |"
                     % (stem, s["songs"], s["sdr"], s["floor"], s["ceiling"], s["improvement"], s["gap"], s["sir"], s["sar"]))
    return "\n".join(lines), summary


def silent_table(results):
    """For each stem silent in some songs, how far under the mix its estimate lies there."""
    lines, summary = [], {}
    for stem in STEMS + [ACCOMPANIMENT]:
        under = [r["silent"][stem] for r in results if stem in r["silent"]]
        if under:
            summary[stem] = dict(songs=len(under), under_mix=float(np.median(under)))
            lines.append("%s silent in %d song(s): its estimate lies %.1f dB under the mix (median)"
                         % (stem, len(under), summary[stem]["under_mix"]))
    return "\n".join(lines), summary


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--corpus", required=True)
    p.add_argument("--model", required=True)
    p.add_argument("--cli", required=True)
    p.add_argument("--songs", type=int, default=0, help="the first N songs (default: all)")
    p.add_argument("--seconds", type=float, default=30.0)
    p.add_argument("--workers", type=int, default=2)
    p.add_argument("--json", default=None)
    args = p.parse_args(sys.argv[1:] if argv is None else argv)
    songs = sorted(os.path.join(args.corpus, d[:-len(".stems")]) for d in os.listdir(args.corpus) if d.endswith(".stems"))
    if args.songs > 0:
        songs = songs[:args.songs]
    if not songs:
        print("evaluate_separation: no songs with stems in %s" % args.corpus, file=sys.stderr)
        return 2
    for needed in (args.model, args.cli):
        if not os.path.isfile(needed):
            print("evaluate_separation: no such file %s" % needed, file=sys.stderr)
            return 2
    jobs = [(s, os.path.abspath(args.model), os.path.abspath(args.cli), args.seconds) for s in songs]
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.workers)) as ex:
        results = list(ex.map(evaluate_song, jobs))
    text, summary = table(results)
    print(text)
    silent_text, silent = silent_table(results)
    if silent_text:
        print("\n" + silent_text)
    if args.json:
        with open(args.json + ".tmp", "w") as f:
            json.dump(dict(summary=summary, silent=silent, songs=results), f, indent=1)
        os.replace(args.json + ".tmp", args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
