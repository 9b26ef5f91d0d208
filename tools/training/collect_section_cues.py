#!/usr/bin/python3
"""Runs the program's analysis of a newly opened song (lyrovant-analyze --section-cues) on every
song with a .sections truth in some folders and gathers what the section boundary model learns
from: per song the candidate boundaries the section hierarchy offers with their cues, the
annotated sections (silence at the edges joined to the first and last ones), the bar lines the
song shows and the starts of the level it shows today. One JSON file, read by
train_section_boundaries.py.

  /usr/bin/python3 tools/training/collect_section_cues.py --set "real dev=~/.cache/lyrovant-realdev/dev" \
      --set "synth soundfont=DIR" ... --work DIR --out cues.json [--analyze build/bin/lyrovant-analyze]

--work keeps every song's cues and answer and reads them back on the next run (delete it after
changing the program).
"""

import argparse
import concurrent.futures
import gzip
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
from evaluate_sections import join_silence, read_truth  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "quality"))
from song_scores import group_of_info  # noqa: E402

DEFAULT_ANALYZE = os.path.normpath(os.path.join(HERE, "..", "..", "build", "bin", "lyrovant-analyze"))
AUDIO_EXTENSIONS = (".wav", ".flac", ".mp3", ".ogg")


def find_songs(folder):
    out = []
    for name in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(name)
        if ext.lower() in AUDIO_EXTENSIONS and os.path.exists(os.path.join(folder, stem + ".sections")):
            out.append(os.path.join(folder, name))
    return out


def read_cues(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [[float(x) for x in line.rstrip("\n").split("\t")] for line in f if line.strip()]
    return header[1:], rows


def group_of(stem):
    info_path = stem + ".json"
    if not os.path.exists(info_path):
        return "all"
    with open(info_path, encoding="utf-8") as f:
        return group_of_info(json.load(f))


def collect_song(job):
    set_name, audio, analyze, work = job
    stem = os.path.splitext(audio)[0]
    base = os.path.join(work, "%s.%s" % (set_name.replace(" ", "_"), os.path.basename(stem)))
    cues_path, answer_path = base + ".tsv", base + ".json"
    if not (os.path.exists(cues_path) and os.path.exists(answer_path)):
        run = subprocess.run([analyze, audio, "--section-cues", cues_path], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=900)
        if run.returncode != 0:
            lines = run.stderr.decode(errors="replace").strip().splitlines()
            return dict(set=set_name, song=os.path.basename(stem), error=lines[-1] if lines else "failed")
        with open(answer_path + ".tmp", "wb") as f:
            f.write(run.stdout)
        os.replace(answer_path + ".tmp", answer_path)
    with open(answer_path, encoding="utf-8") as f:
        answer = json.load(f)
    names, rows = read_cues(cues_path)
    intervals, labels = join_silence(read_truth(stem + ".sections"))
    return dict(set=set_name, song=os.path.basename(stem), group=group_of(stem),
                truth=[[float(a), float(b)] for a, b in intervals], truth_labels=labels,
                downbeats=[float(t) for t in answer.get("downbeats") or []],
                shown=[float(s[0]) for s in answer.get("sections") or []],
                end=float((answer.get("sections") or [[0.0, 0.0]])[-1][1]),
                cue_names=names, candidates=rows)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--set", action="append", default=[], metavar="NAME=FOLDER", required=True)
    p.add_argument("--work", required=True, help="keeps every song's cues and answer")
    p.add_argument("--out", required=True, help="the JSON file to write (compressed when it ends in .gz)")
    p.add_argument("--analyze", default=DEFAULT_ANALYZE)
    p.add_argument("--workers", type=int, default=4)
    args = p.parse_args(argv)
    if not os.path.isfile(args.analyze):
        p.error("no such program: %s (build lyrovant-analyze, or pass --analyze)" % args.analyze)
    jobs = []
    for spec in args.set:
        name, _, folder = spec.partition("=")
        folder = os.path.expanduser(folder)
        if not name or not os.path.isdir(folder):
            p.error("--set takes NAME=FOLDER with an existing folder: %s" % spec)
        songs = find_songs(folder)
        if not songs:
            p.error("no songs with .sections truth in %s" % folder)
        jobs += [(name, audio, args.analyze, args.work) for audio in songs]
    os.makedirs(args.work, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.workers)) as pool:
        songs = list(pool.map(collect_song, jobs))
    failed = [s for s in songs if "error" in s]
    for s in failed:
        print("%s %s: %s" % (s["set"], s["song"], s["error"]), file=sys.stderr)
    songs = [s for s in songs if "error" not in s]
    names = songs[0]["cue_names"] if songs else []
    if any(s["cue_names"] != names for s in songs):
        p.error("the songs' cue files name different cues: rerun with a fresh --work")
    for s in songs:
        del s["cue_names"]
    text = json.dumps(dict(cue_names=names, songs=songs), separators=(",", ":"), sort_keys=True) + "\n"
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        if args.out.endswith(".gz"):
            # No time stamp or name in the header: the same songs give the same file.
            with gzip.GzipFile(filename="", fileobj=f, mode="wb", mtime=0, compresslevel=9) as z:
                z.write(text.encode("utf-8"))
        else:
            f.write(text.encode("utf-8"))
    os.replace(tmp, args.out)
    print("%d songs, %d candidates -> %s" % (len(songs), sum(len(s["candidates"]) for s in songs), args.out))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
