#!/usr/bin/python3
"""Trains the chord models (one diagonal Gaussian mixture per chord quality and chroma sub-band,
the no-chord model "N", and the bass-note models) on the synthesized corpus.

  train_chords.py features --corpus DIR [--corpus DIR ...] --out FEATURES [--analyze BIN] [--workers 3]
                           [--delete-audio]
  train_chords.py noise --out DIR [--seconds 30]
  train_chords.py real --songs DIR --out FEATURES [--analyze BIN] [--workers 3]
  train_chords.py train --features FEATURES --out MODELS [--max-frames 12000] [--components 1,2,4,8,16,32]

`features` runs `lyrovant-analyze SONG --chords-only --chroma OUT.npy` on every song: the frames
the program's chord classifier scores, so there is no second chroma implementation here.
`real` does the same for the real development set's band songs (tools/realdev: the recording and
its human chord annotation), each label reduced to what the models name (extensions dropped,
a bass note the models have no inversion for dropped, "X" left out); the audio stays where it is.
`noise` writes no-chord material that the corpus lacks (noise of four colours, mains hum), each
with an all-"N" .lab. `train` labels every frame from the song's .lab, rotates each frame so that
the chord's root (for the bass models: the bass note) is C, and fits per quality and sub-band a
diagonal mixture by EM with a variance floor, the component count chosen on the held-out
likelihood of one song in five. It writes MODELS/chords<b>.gmmtext (one file per sub-band) and
MODELS/bass0.gmmtext, which `lyrovant-write-chord-models OUT --from-text MODELS/chords 5` turns
into a bundle with the program's own writer.
"""

import argparse
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import time
import wave

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import chord_gmm  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ANALYZE = os.path.normpath(os.path.join(HERE, "..", "..", "build", "bin", "lyrovant-analyze"))
NUM_BANDS = 5
# Frames the classifier treats as silence (mean chroma value below 0.1) never reach the models.
SILENCE = 0.1
# Frames this close to a chord change hold two chords; they teach neither.
BOUNDARY_GUARD = 0.1

NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
DEGREE = {"1": 0, "b2": 1, "2": 2, "b3": 3, "3": 4, "4": 5, "b5": 6, "5": 7, "#5": 8, "b6": 8, "6": 9,
          "bb7": 9, "b7": 10, "7": 11}

# (label quality, bass degree) -> model name of the program's model list. Inversions the models
# do not tell apart are left out of training.
MODEL_OF = {
    ("maj", 0): "maj", ("min", 0): "min", ("7", 0): "7", ("maj7", 0): "maj7", ("min7", 0): "min7",
    ("sus4", 0): "sus4", ("sus2", 0): "sus2", ("dim", 0): "dim", ("hdim7", 0): "hdim7", ("5", 0): "5",
    ("aug", 0): "aug", ("maj6", 0): "maj6", ("dim7", 0): "dim7", ("minmaj7", 0): "minmaj7",
    ("maj", 4): "maj/3", ("maj", 7): "maj/5", ("min", 3): "min/b3", ("min", 7): "min/5",
    ("7", 10): "maj/b7", ("maj7", 11): "maj/7", ("min7", 10): "min/b7",
    # Sevenths over their third or fifth and the half-diminished inversions, which jazz bass lines
    # play: without their own models they are named after the bass note or a relative chord.
    # Sevenths and sus chords whose inversion sounds as another chord in root position (C:min7/b3
    # is Eb:maj6, C:sus2/5 is G:sus4) stay out.
    ("7", 4): "7/3", ("7", 7): "7/5", ("maj7", 4): "maj7/3", ("maj7", 7): "maj7/5", ("min7", 7): "min7/5",
    ("sus4", 7): "sus4/5", ("hdim7", 3): "hdim7/b3", ("hdim7", 6): "hdim7/b5", ("hdim7", 10): "hdim7/b7",
}


def parse_label(label):
    """(root pitch class, quality, bass semitones above the root) of a Harte label; None for N."""
    if label in ("N", "X"):
        return None
    root_text, _, rest = label.partition(":")
    quality, _, bass = (rest or "maj").partition("/")
    root = NOTE[root_text[0]] + root_text[1:].count("#") - root_text[1:].count("b")
    return root % 12, quality or "maj", DEGREE[bass] if bass else 0


def read_lab(path):
    rows = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 3:
                rows.append((float(fields[0]), float(fields[1]), fields[2]))
    return rows


# ---- features ---------------------------------------------------------------------------------

def dump_chroma(audio, target, analyze):
    """Writes the frames the program's classifier scores of audio to target (kept when it is
    there already); the end of the error, or None."""
    if not os.path.exists(target):
        result = subprocess.run([analyze, audio, "--chords-only", "--chroma", target], capture_output=True,
                                text=True, timeout=900)
        if result.returncode != 0:
            return result.stderr.strip()[-300:]
    return None


def write_meta(target, style, song, corpus):
    with open(target[:-4] + ".meta.json", "w") as f:
        json.dump(dict(style=style, song=song, corpus=corpus), f)


def dump_songs(dump, songs, args, kind):
    """Runs dump on each song on args.workers threads and prints how it went; [(audio, error)]
    of the songs that failed."""
    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        failed = [(a, e) for a, e in pool.map(dump, [(s, args.out, args.analyze) for s in songs]) if e]
    print("features of %d %s in %.0f s" % (len(songs) - len(failed), kind, time.time() - started))
    for audio, error in failed:
        print("failed: %s: %s" % (audio, error), file=sys.stderr)
    return failed


def dump_one(job):
    audio, out, analyze = job
    stem = os.path.splitext(os.path.basename(audio))[0]
    corpus = os.path.basename(os.path.dirname(os.path.abspath(audio)))
    target = os.path.join(out, "%s__%s.npy" % (corpus, stem))
    error = dump_chroma(audio, target, analyze)
    if error:
        return audio, error
    lab = os.path.splitext(audio)[0] + ".lab"
    meta = os.path.splitext(audio)[0] + ".json"
    with open(lab) as f:
        text = f.read()
    with open(target[:-4] + ".lab", "w") as f:
        f.write(text)
    info = {}
    if os.path.exists(meta):
        with open(meta) as f:
            info = json.load(f)
    write_meta(target, info.get("style", "noise"), stem, corpus)
    return audio, None


def cmd_features(args):
    os.makedirs(args.out, exist_ok=True)
    songs = []
    for corpus in args.corpus:
        songs += sorted(p for p in glob.glob(os.path.join(corpus, "*.wav")) + glob.glob(os.path.join(corpus, "*.flac"))
                        if os.path.exists(os.path.splitext(p)[0] + ".lab"))
    failed = dump_songs(dump_one, songs, args, "songs")
    if args.delete_audio:
        for audio in set(songs) - set(a for a, _ in failed):
            os.remove(audio)
    return 1 if failed else 0


def training_label(label):
    """A human annotation's label as the models name it: "N", or root:quality[/bass] with the
    extensions left out and a bass degree the models know; None for "X" and what no model names."""
    import mir_eval
    if label == "N":
        return label
    if label == "X":
        return None
    try:
        root, quality, _, bass = mir_eval.chord.split(label, reduce_extended_chords=False)
        if quality == "":  # a chord given by its tones alone: only plain triads are kept
            tones = tuple(int(x) for x in mir_eval.chord.encode(label)[1])
            quality = {(1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0): "maj", (1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0): "min"}.get(tones)
            if quality is None:
                return None
    except mir_eval.chord.InvalidChordException:
        return None
    bass = bass if bass in DEGREE and bass != "1" else ""
    reduced = "%s:%s%s" % (root, quality, "/" + bass if bass else "")
    try:
        parse_label(reduced)
    except KeyError:
        return None
    return reduced


def dump_real(job):
    audio, out, analyze = job
    stem = os.path.splitext(os.path.basename(audio))[0]
    target = os.path.join(out, "real__%s.npy" % stem)
    error = dump_chroma(audio, target, analyze)
    if error:
        return audio, error
    rows = [(start, end, training_label(label)) for start, end, label in read_lab(os.path.splitext(audio)[0] + ".lab")]
    with open(target[:-4] + ".lab", "w") as f:
        for start, end, label in rows:
            if label is not None:
                f.write("%.6f\t%.6f\t%s\n" % (start, end, label))
    write_meta(target, "real", stem, "real")
    return audio, None


def cmd_real(args):
    os.makedirs(args.out, exist_ok=True)
    songs = sorted(p for p in glob.glob(os.path.join(args.songs, "band_*.mp3"))
                   if os.path.exists(os.path.splitext(p)[0] + ".lab"))
    if not songs:
        print("real: no band song with chords in %s" % args.songs, file=sys.stderr)
        return 1
    return 1 if dump_songs(dump_real, songs, args, "real songs") else 0


# ---- no-chord material ---------------------------------------------------------------------------

def cmd_noise(args):
    os.makedirs(args.out, exist_ok=True)
    rate = 44100
    n = int(args.seconds * rate)
    gen = np.random.default_rng(3)
    t = np.arange(n) / rate
    size = 1 << (n - 1).bit_length()
    for kind in ("white", "pink", "brown", "hum50", "hum60", "crackle"):
        if kind.startswith("hum"):
            f0 = float(kind[3:])
            x = sum(np.sin(2 * np.pi * f0 * k * t) / k for k in (1, 2, 3)) + 0.05 * gen.standard_normal(n)
        elif kind == "crackle":
            x = (gen.random(n) < 0.002) * gen.standard_normal(n) + 0.02 * gen.standard_normal(n)
        else:
            x = gen.standard_normal(n)
            if kind != "white":
                spec = np.fft.rfft(x, size)
                f = np.arange(spec.shape[0], dtype=np.float64)
                f[0] = 1.0
                spec /= np.sqrt(f) if kind == "pink" else f
                x = np.fft.irfft(spec, size)[:n]
        x = 0.5 * x / np.max(np.abs(x))
        stem = os.path.join(args.out, "noise_%s" % kind)
        pcm = np.round(x * 32767).astype("<i2")
        with wave.open(stem + ".wav.tmp", "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(pcm.tobytes())
        os.replace(stem + ".wav.tmp", stem + ".wav")
        with open(stem + ".lab", "w") as f:
            f.write("0.000000\t%.6f\tN\n" % args.seconds)
    return 0


# ---- training --------------------------------------------------------------------------------------

def frame_labels(times, period, lab):
    """Per frame: the label at the frame's middle, or None near a chord change."""
    starts = np.array([r[0] for r in lab])
    ends = np.array([r[1] for r in lab])
    out = []
    for t in times:
        mid = t + 0.5 * period
        i = np.searchsorted(starts, mid, side="right") - 1
        if i < 0 or mid >= ends[i]:
            out.append(None)
            continue
        if mid - starts[i] < BOUNDARY_GUARD or ends[i] - mid < BOUNDARY_GUARD:
            out.append(None)
            continue
        out.append(lab[i][2])
    return out


def collect(features_dir):
    """{song: (frames [n, 60], model names [n] or None, root [n], bass pitch class [n])}."""
    songs = {}
    for path in sorted(glob.glob(os.path.join(features_dir, "*.npy"))):
        data = np.load(path)
        lab = read_lab(path[:-4] + ".lab")
        if len(data) < 2 or not lab:
            continue
        times, frames = data[:, 0], data[:, 1:]
        period = float(times[1] - times[0])
        labels = frame_labels(times, period, lab)
        sounding = frames.reshape(len(frames), -1, 12).sum(axis=2).mean(axis=1) / 12.0 >= SILENCE
        names, roots, basses = [], [], []
        for label, loud in zip(labels, sounding):
            name, root, bass = None, -1, -1
            if label is not None and loud:
                parsed = parse_label(label)
                if parsed is None:
                    name = "N"
                else:
                    root, quality, degree = parsed
                    name = MODEL_OF.get((quality, degree))
                    bass = (root + degree) % 12
            names.append(name)
            roots.append(root)
            basses.append(bass)
        songs[os.path.basename(path)[:-4]] = (frames.astype(np.float64), names, np.array(roots), np.array(basses))
    return songs


def rotate(frames, roots):
    """Each 12-value group turned so that the root's pitch class comes first (the classifier
    scores root k by reading the frame from k on)."""
    n = len(frames)
    groups = frames.reshape(n, -1, 12)
    index = (np.arange(12)[None, :] + roots[:, None]) % 12
    return np.take_along_axis(groups, index[:, None, :], axis=2).reshape(n, -1)


def cmd_train(args):
    started = time.time()
    fitted = os.path.join(args.out, "fitted.pickle")
    if args.reuse and os.path.exists(fitted):
        import pickle
        with open(fitted, "rb") as f:
            models_per_band, report = pickle.load(f)
        write_variants(args, models_per_band, report)
        return 0
    songs = collect(args.features)
    names = sorted(songs)
    held_songs = set(names[i] for i in range(len(names)) if i % 5 == 4)
    candidates = [int(c) for c in args.components.split(",")]
    rng = np.random.default_rng(1)
    print("frames of %d songs read in %.0f s" % (len(names), time.time() - started))

    # Frames per model name, rotated to the root, split into training and held-out songs.
    by_model = {}
    bass_frames = {False: [], True: []}
    for song in names:
        frames, labels, roots, basses = songs[song]
        held = song in held_songs
        labels = np.array([l if l is not None else "" for l in labels])
        for name in set(labels) - {""}:
            mask = labels == name
            x = frames[mask] if name == "N" else rotate(frames[mask], roots[mask])
            by_model.setdefault(name, {False: [], True: []})[held].append(x)
        chordal = (basses >= 0)
        if chordal.any():
            bass_frames[held].append(rotate(frames[chordal], basses[chordal])[:, :12])

    models_per_band = [[] for _ in range(NUM_BANDS)]
    report = []
    wanted = set(args.models.split(",")) if args.models else None
    order = ["N"] + [m for m in MODEL_OF.values() if m in by_model and (wanted is None or m in wanted)]
    for name in order:
        if name not in by_model:
            continue
        parts = by_model[name]
        train = np.vstack(parts[False]) if parts[False] else np.zeros((0, 12 * NUM_BANDS))
        held = np.vstack(parts[True]) if parts[True] else np.zeros((0, 12 * NUM_BANDS))
        if len(train) < 50:
            print("  %-8s skipped: %d frames" % (name, len(train)))
            continue
        if len(train) > args.max_frames:
            train = train[rng.choice(len(train), args.max_frames, replace=False)]
        if len(held) > args.max_frames // 3:
            held = held[rng.choice(len(held), args.max_frames // 3, replace=False)]
        t0 = time.time()
        chosen = []
        for band in range(NUM_BANDS):
            cols = slice(12 * band, 12 * band + 12)
            model, k, _ = chord_gmm.choose_and_fit(train[:, cols], held[:, cols], candidates, args.variance_floor)
            models_per_band[band].append((name, model))
            chosen.append(k)
        report.append((name, len(train), len(held), chosen, time.time() - t0))
        print("  %-8s %6d train %5d held-out frames  components per band %s  %.1f s"
              % (name, len(train), len(held), chosen, time.time() - t0))

    os.makedirs(args.out, exist_ok=True)
    import pickle
    with open(fitted + ".tmp", "wb") as f:
        pickle.dump((models_per_band, report), f)
    os.replace(fitted + ".tmp", fitted)
    write_variants(args, models_per_band, report)
    train_bass(args, bass_frames, models_per_band, candidates, rng)
    print("training took %.0f s" % (time.time() - started))
    return 0


def write_variants(args, models_per_band, report):
    """Variants: variances widened by a factor (flatter scores, which the HMM can then smooth), a
    prior from how often each quality sounds (weights times (share / largest share)^power), a
    weight of the no-chord model and one of the inversion models."""
    counts = {name: n for name, n, _, _, _ in report}
    largest = max(c for n, c in counts.items() if n != "N")
    scales = [float(v) for v in args.variance_scale.split(",")]
    powers = [float(v) for v in args.prior_power.split(",")]
    no_chord = [float(v) for v in args.no_chord_weight.split(",")]
    inversions = [float(v) for v in args.inversion_weight.split(",")]
    variants = [(s, p, n, i) for s in scales for p in powers for n in no_chord for i in inversions]
    for scale, power, n_weight, inversion_weight in variants:
        folder = args.out if len(variants) == 1 else os.path.join(
            args.out, "s%g_p%g_n%g_i%g" % (scale, power, n_weight, inversion_weight))
        os.makedirs(folder, exist_ok=True)
        for band in range(NUM_BANDS):
            models = []
            for name, (means, variances, weights) in models_per_band[band]:
                prior = n_weight if name == "N" else (counts[name] / largest) ** power
                if "/" in name:
                    prior *= inversion_weight
                models.append((name, (means, variances * scale, weights * prior)))
            chord_gmm.write_gmmtext(os.path.join(folder, "chords%d.gmmtext" % band), models)


def train_bass(args, bass_frames, models_per_band, candidates, rng):
    """Bass notes: the lowest sub-band turned to the bass note, one model "1" (twelve labels),
    beside the no-chord model."""
    train = np.vstack(bass_frames[False]) if bass_frames[False] else np.zeros((0, 12))
    held = np.vstack(bass_frames[True]) if bass_frames[True] else np.zeros((0, 12))
    if len(train) > 3 * args.max_frames:
        train = train[rng.choice(len(train), 3 * args.max_frames, replace=False)]
    if len(held) > args.max_frames:
        held = held[rng.choice(len(held), args.max_frames, replace=False)]
    model, k, _ = chord_gmm.choose_and_fit(train, held, candidates, args.variance_floor)
    os.makedirs(args.out, exist_ok=True)
    noise = [m for n, m in models_per_band[0] if n == "N"]
    chord_gmm.write_gmmtext(os.path.join(args.out, "bass0.gmmtext"), [("N", noise[0])] + [("1", model)] if noise
                            else [("1", model)])
    print("  bass     %6d train %5d held-out frames  %d components" % (len(train), len(held), k))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("features")
    p.add_argument("--corpus", action="append", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--analyze", default=DEFAULT_ANALYZE)
    p.add_argument("--workers", type=int, default=3)
    p.add_argument("--delete-audio", action="store_true")
    p = sub.add_parser("real")
    p.add_argument("--songs", required=True, help="the real set's development folder")
    p.add_argument("--out", required=True)
    p.add_argument("--analyze", default=DEFAULT_ANALYZE)
    p.add_argument("--workers", type=int, default=3)
    p = sub.add_parser("noise")
    p.add_argument("--out", required=True)
    p.add_argument("--seconds", type=float, default=30.0)
    p = sub.add_parser("train")
    p.add_argument("--features", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--max-frames", type=int, default=12000)
    p.add_argument("--components", default="1,2,4,8,16,32")
    p.add_argument("--variance-floor", type=float, default=1e-3)
    p.add_argument("--variance-scale", default="1", help="comma-separated: one model folder per value")
    p.add_argument("--prior-power", default="0", help="comma-separated: one model folder per value")
    p.add_argument("--no-chord-weight", default="1", help="factor on the weights of the N model; comma-separated")
    p.add_argument("--inversion-weight", default="1",
                   help="factor on the weights of the inversion models (maj/3 ...); comma-separated")
    p.add_argument("--models", default="", help="comma-separated model names to train (default: every model)")
    p.add_argument("--reuse", action="store_true", help="write variants of the mixtures fitted last time")
    args = parser.parse_args()
    return dict(features=cmd_features, real=cmd_real, noise=cmd_noise, train=cmd_train)[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
