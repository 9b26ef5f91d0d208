#!/usr/bin/python3
"""Builds the real multitrack set: produced songs whose stems are published (CC0), grouped into the
four stems the separation gives, in the layout tools/training/evaluate_separation.py reads.

    build_multitracks.py --repo PATH [--out ~/.cache/lyrovant-multitracks] [--report]

PATH is a local git copy of ichbinsoftware/everythingisremixed (its commit is checked). Each
song's stems are decoded with ffmpeg to 44.1 kHz stereo, summed per group (the table below),
and the mix is the plain sum of every stem, as the album was made. A stem whose full-quality
file is absent from the copy is taken from its "_mobile" encoding. Output:

    train/<song>.wav, train/<song>.stems/{Drums,Bass,the rest,Vocals}.wav     (5 songs)
    heldback/<song>.wav, heldback/<song>.stems/…                              (2 songs)
    heldback-no-voice/<song>.wav …      the held-back songs without their vocal stems, whose
                                        "Vocals" estimate should be silent
    train-no-voice/<song>.wav …         the same of the training songs, to choose on
    manifest.json                       source, commit, licence, each stem's group and file

--report prints each stem's group, level and share of energy below 120 Hz, to review the table.
None of the audio is committed; the set is rebuilt from the source in about a minute.
"""

import argparse
import json
import os
import subprocess
import sys
import wave

import numpy as np

REPOSITORY = "ichbinsoftware/everythingisremixed"
COMMIT = "6a6fbe3a634871fba7efe298dee048f394aa0f18"
LICENCE = "CC0 1.0 (stems, artwork and code are public domain)"
RATE = 44100
STEMS = ["Drums", "Bass", "the rest", "Vocals"]

# Two songs are never trained on, both with a voice and a synth bass of their own.
HELD_BACK = ("2.Lithium", "3.Sodium")

# Stem name -> group. Names are the part after "_Stem_"; anything not named here is "the rest"
# (synths, pads, effects, sweeps, risers, scratches).
DRUM_WORDS = ("DRUM", "BEAT", "KICK", "SNARE", "HH", "HAT", "CLAP", "CRASH", "CYMBAL", "TOM", "K & SN",
              "PRC", "PERC", "TOPS")
BASS_WORDS = ("SY BASS", "BASS STAB")
VOCAL_WORDS = ("VOX",)
# Names the words above would misfile, found with --report's share of energy below 120 Hz: the
# Minilogue and "PAD + BASS" stems of two songs are their bass lines (87-98 % of their energy).
OVERRIDES = {
    ("4.Potassium", "MINILOGUE_SYNTH"): "Bass",
    ("4.Potassium", "PAD + BASS"): "Bass",
    ("5.Rubidium", "MINILOGUE_SYNTH"): "Bass",
    ("2.Lithium", "CRUSH BREAK"): "Drums",
    ("2.Lithium", "SNARE BUILD"): "Drums",
    ("3.Sodium", "FILL BUILD"): "Drums",
    ("6.Caesium", "BREAK"): "Drums",
    ("7.Francium", "BREAK"): "Drums",
    ("7.Francium", "FILL BUILD"): "Drums",
    ("6.Caesium", "SCRATCH HATS"): "Drums",
    ("7.Francium", "SCRATCH BEAT"): "the rest",
}


def group_of(song, stem):
    if (song, stem) in OVERRIDES:
        return OVERRIDES[(song, stem)]
    if any(w in stem for w in VOCAL_WORDS):
        return "Vocals"
    if any(w in stem for w in BASS_WORDS):
        return "Bass"
    if any(w in stem for w in DRUM_WORDS):
        return "Drums"
    return "the rest"


def git(repo, *args, binary=False):
    r = subprocess.run(["git", "-C", repo] + list(args), capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("git %s: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))
    return r.stdout if binary else r.stdout.decode()


def song_stems(repo):
    """{song: [(stem name, path in the repository)]}, full quality where the copy has it."""
    listing = git(repo, "ls-tree", "-r", COMMIT, "src").splitlines()
    present = {}
    for line in listing:
        meta, path = line.split("\t", 1)
        if path.endswith(".m4a"):
            blob = meta.split()[2]
            present[path] = subprocess.run(["git", "-C", repo, "cat-file", "-e", blob]).returncode == 0
    songs = {}
    for path, here in sorted(present.items()):
        name = os.path.basename(path)[:-len(".m4a")]
        if name.endswith("_mobile") or "_Stem_" not in name:
            continue
        song = path.split("/")[1]
        mobile = path[:-len(".m4a")] + "_mobile.m4a"
        chosen = path if here else (mobile if present.get(mobile) else None)
        if chosen is None:
            raise RuntimeError("%s and its mobile encoding are both absent from the copy" % path)
        songs.setdefault(song, []).append((name.split("_Stem_", 1)[1], chosen))
    return songs


def decode(repo, path):
    data = git(repo, "show", "%s:%s" % (COMMIT, path), binary=True)
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", "pipe:0", "-f", "f32le", "-ac", "2", "-ar", str(RATE), "pipe:1"],
                       input=data, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("ffmpeg could not decode %s: %s" % (path, r.stderr.decode(errors="replace").strip()))
    return np.frombuffer(r.stdout, dtype="<f4").reshape(-1, 2).T.astype(np.float64)


def low_share(x):
    mono = x.mean(axis=0)
    spec = np.abs(np.fft.rfft(mono[: min(len(mono), RATE * 120)])) ** 2
    freqs = np.fft.rfftfreq(min(len(mono), RATE * 120), 1.0 / RATE)
    audible = freqs >= 20  # a DC offset is no bass
    return float(spec[audible & (freqs < 120)].sum() / max(spec[audible].sum(), 1e-20))


def write_wav(path, x):
    """24-bit stereo, written beside and renamed so no half file is left."""
    ints = np.ascontiguousarray(np.clip(np.round(x.T * 8388607.0), -8388608, 8388607).astype("<i4"))
    raw = ints.view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(3)
        w.setframerate(RATE)
        w.writeframes(raw)
    os.replace(tmp, path)


def write_song(folder, title, stems):
    """title.stems/<stem>.wav for each of stems ({name: audio}) and title.wav, their sum."""
    os.makedirs(os.path.join(folder, title + ".stems"), exist_ok=True)
    for stem, audio in stems.items():
        write_wav(os.path.join(folder, title + ".stems", stem + ".wav"), audio)
    write_wav(os.path.join(folder, title + ".wav"), sum(stems.values()))


def write_manifest(path, manifest):
    """The manifest as JSON, written beside and renamed."""
    with open(path + ".part", "w") as f:
        json.dump(manifest, f, indent=1)
    os.replace(path + ".part", path)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--repo", required=True, help="local git copy of " + REPOSITORY)
    p.add_argument("--out", default=os.path.expanduser("~/.cache/lyrovant-multitracks"))
    p.add_argument("--report", action="store_true")
    args = p.parse_args(sys.argv[1:] if argv is None else argv)
    if subprocess.run(["git", "-C", args.repo, "cat-file", "-e", COMMIT + "^{commit}"], capture_output=True).returncode:
        print("build_multitracks: %s has no commit %s of %s" % (args.repo, COMMIT, REPOSITORY), file=sys.stderr)
        return 2

    manifest = dict(source=REPOSITORY, commit=COMMIT, licence=LICENCE, held_back=list(HELD_BACK), songs={})
    for song, stems in song_stems(args.repo).items():
        groups = {s: np.zeros((2, 0)) for s in STEMS}
        levels = []
        for name, path in stems:  # one stem at a time: a song's stems at once would not fit
            x = decode(args.repo, path)
            g = groups[group_of(song, name)]
            if x.shape[1] > g.shape[1]:
                g = np.pad(g, ((0, 0), (0, x.shape[1] - g.shape[1])))
            g[:, : x.shape[1]] += x
            groups[group_of(song, name)] = g
            levels.append((name, np.sqrt(np.mean(x ** 2)), low_share(x) if args.report else 0.0))
        length = max(g.shape[1] for g in groups.values())
        for s in STEMS:
            groups[s] = np.pad(groups[s], ((0, 0), (0, length - groups[s].shape[1])))
        # One gain for the whole song keeps the stems' balance and the mix clear of clipping.
        peak = max(np.max(np.abs(sum(groups.values()))), 1e-9)
        gain = min(1.0, 0.98 / peak)
        for s in STEMS:
            groups[s] *= gain
        if args.report:
            for name, rms, low in levels:
                print("%-12s %-24s %-9s %6.1f dB  low %.2f" % (song, name, group_of(song, name),
                                                               20 * np.log10(max(rms * gain, 1e-9)), low))
        part = "heldback" if song in HELD_BACK else "train"
        title = song.split(".", 1)[1]
        write_song(os.path.join(args.out, part), title, groups)
        quiet = dict(groups, Vocals=np.zeros_like(groups["Vocals"]))
        write_song(os.path.join(args.out, part + "-no-voice"), title, quiet)
        manifest["songs"][song] = dict(part=part, seconds=round(length / RATE, 2), gain=gain,
                                       stems=[dict(name=n, file=pth, group=group_of(song, n)) for n, pth in stems])
        print("%s: %d stems, %.0f s -> %s" % (song, len(stems), length / RATE, part), file=sys.stderr)

    write_manifest(os.path.join(args.out, "manifest.json"), manifest)
    return 0


if __name__ == "__main__":
    sys.exit(main())
