#!/usr/bin/python3
"""Builds the real separation clips: short excerpts of produced songs published with their stems,
none of them ever trained on, in the layout tools/training/evaluate_separation.py reads.

    build_separation_clips.py [--repos /work/.mirror] [--repo owner/name=PATH ...]
        [--out ~/.cache/lyrovant-multitracks]

- A 7 s band excerpt with its four stems (drums, bass, other, vocals; the test sample of a public
  separation evaluation tool): the stems the separation gives, "other" as "the rest".
- Two excerpts of a public course on music processing, each a voice and its accompaniment
  (22.05 kHz mono): "Vocals" and "Accompaniment" (drums, bass and the rest together, which the
  evaluation compares with the sum of those three estimates).

Every file is read from a local git copy at a fixed commit and checked against its SHA-256 below;
each stem is decoded with ffmpeg to 44.1 kHz stereo and the mix is the plain sum of the stems.
Output, beside the multitrack set of build_multitracks.py:

    heldback-clips/<clip>.wav, heldback-clips/<clip>.stems/<stem>.wav
    heldback-clips-no-voice/...     the same without the voice, whose "Vocals" should be silent
    clips-manifest.json             every file's repository, commit, path, licence and SHA-256

The recordings are their owners': the clips stay on the developer's machine.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from build_multitracks import RATE, write_manifest, write_song  # noqa: E402
from repositories import Repositories  # noqa: E402

ACCOMPANIMENT = "Accompaniment"

# owner/name -> (commit, licence of what is read)
SOURCES = {
    "sigsep/sigsep-mus-eval": (
        "b2a2246f343eeb3c17dd69882db3eb73b6714617",
        "MIT (the repository); the excerpt is a track of the MUSDB18 set (research use), its owners'"),
    "marc-philipp-knechtle/mir": (
        "f7a6db15aa8989aac3f9c7efbf71ff3e74579787",
        "CC BY-NC-SA 4.0 (the course); the recordings are their owners'"),
}

MUSDB = "tests/data/MUSDB18-7-SAMPLE/train/Music Delta - 80s Rock.stem.mp4"
C8 = "data/C8/FMP_C8_Audio_"

# clip -> (repository, [(stem, path, audio stream or None, sha256)])
CLIPS = {
    "80s-Rock": ("sigsep/sigsep-mus-eval", [
        # The stem file's streams: 0 the mix, then drums, bass, other and vocals.
        ("Drums", MUSDB, 1, "56d6678c95101b04a9a76bd07788e0cd1f2a1f2c25f89821b919c33c117872eb"),
        ("Bass", MUSDB, 2, "56d6678c95101b04a9a76bd07788e0cd1f2a1f2c25f89821b919c33c117872eb"),
        ("the rest", MUSDB, 3, "56d6678c95101b04a9a76bd07788e0cd1f2a1f2c25f89821b919c33c117872eb"),
        ("Vocals", MUSDB, 4, "56d6678c95101b04a9a76bd07788e0cd1f2a1f2c25f89821b919c33c117872eb")]),
    "Roads": ("marc-philipp-knechtle/mir", [
        ("Vocals", C8 + "Bearlin_Roads_Excerpt-85-99_SiSEC_vocals.wav", None,
         "57027f5fe2bd7583de5f8139bba26d25ede0286c3fcc26a54bffcee4a4e92a99"),
        (ACCOMPANIMENT, C8 + "Bearlin_Roads_Excerpt-85-99_SiSEC_accomp.wav", None,
         "fe4cda15b9b7f569549ed69132bcf99c61a68d9ab82247a30f4b207ef48282b7")]),
    "Stop-Messing-With-Me": ("marc-philipp-knechtle/mir", [
        ("Vocals", C8 + "Bornemark_StopMessingWithMe-Excerpt_SoundCloud_vocals.wav", None,
         "dacc4e7dd76aab680c67a9e421b4b479356df02925efc3ef7fcff12756f07a37"),
        (ACCOMPANIMENT, C8 + "Bornemark_StopMessingWithMe-Excerpt_SoundCloud_accomp.wav", None,
         "039122b16e73d5de31b1362c37089b2bd294d80f6e065fbcf5224c5eaa352676")]),
}


def read_checked(repos, repo, path, sha256):
    data = repos.read(repo, path)
    digest = hashlib.sha256(data).hexdigest()
    if digest != sha256:
        raise ValueError("%s %s: checksum %s, recorded %s" % (repo, path, digest, sha256))
    return data


def decode(data, stream, what):
    # From a file, not a pipe: an MP4 whose index comes after its audio cannot be read from a pipe.
    with tempfile.NamedTemporaryFile(prefix="separation-clip-") as f:
        f.write(data)
        f.flush()
        args = ["ffmpeg", "-v", "error", "-i", f.name] + (["-map", "0:%d" % stream] if stream is not None else [])
        r = subprocess.run(args + ["-f", "f32le", "-ac", "2", "-ar", str(RATE), "pipe:1"], capture_output=True)
    if r.returncode != 0 or not r.stdout:
        raise RuntimeError("ffmpeg could not decode %s: %s" % (what, r.stderr.decode(errors="replace").strip()))
    return np.frombuffer(r.stdout, dtype="<f4").reshape(-1, 2).T.astype(np.float64)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--repos", default="/work/.mirror", help="folder of the repositories' copies (OWNER+NAME/repo)")
    p.add_argument("--repo", action="append", default=[], metavar="OWNER/NAME=PATH", help="one repository's copy")
    p.add_argument("--out", default=os.path.expanduser("~/.cache/lyrovant-multitracks"))
    args = p.parse_args(sys.argv[1:] if argv is None else argv)
    overrides = {}
    for spec in args.repo:
        name, _, path = spec.partition("=")
        if name not in SOURCES or not path:
            print("build_separation_clips: --repo takes one of %s as NAME=PATH" % ", ".join(SOURCES), file=sys.stderr)
            return 2
        overrides[name] = path
    repos = Repositories(args.repos, overrides, SOURCES)
    missing = repos.missing()
    for line in missing:
        print("build_separation_clips: %s" % line, file=sys.stderr)
    if missing:
        return 2

    manifest = dict(sources={n: dict(commit=c, licence=lic) for n, (c, lic) in SOURCES.items()}, clips={})
    for title, (repo, parts) in CLIPS.items():
        files = {}  # a four-stem file is read once for its streams
        stems = {}
        for stem, path, stream, sha256 in parts:
            if path not in files:
                files[path] = read_checked(repos, repo, path, sha256)
            stems[stem] = decode(files[path], stream, "%s of %s" % (stem, title))
        length = min(x.shape[1] for x in stems.values())  # encoded streams may differ by a frame
        stems = {s: x[:, :length] for s, x in stems.items()}
        # One gain for the clip keeps the stems' balance and the mix clear of clipping.
        gain = min(1.0, 0.98 / max(np.max(np.abs(sum(stems.values()))), 1e-9))
        stems = {s: x * gain for s, x in stems.items()}
        write_song(os.path.join(args.out, "heldback-clips"), title, stems)
        write_song(os.path.join(args.out, "heldback-clips-no-voice"), title,
                   dict(stems, Vocals=np.zeros_like(stems["Vocals"])))
        manifest["clips"][title] = dict(repository=repo, seconds=round(length / RATE, 2), gain=gain,
                                        stems=[dict(stem=s, file=pth, stream=st, sha256=h) for s, pth, st, h in parts])
        print("%s: %s, %.1f s" % (title, ", ".join(stems), length / RATE), file=sys.stderr)

    write_manifest(os.path.join(args.out, "clips-manifest.json"), manifest)
    return 0


if __name__ == "__main__":
    sys.exit(main())
