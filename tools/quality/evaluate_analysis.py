#!/usr/bin/python3
"""Scores the program's analysis (lyrovant-analyze, the run of a newly opened song) on real
recordings and on synthesized songs side by side, beside aubio and essentia.js, and prints one
table per analysis:

  tempo      Acc1: the tempo (60 / median beat interval, the first 5 s left out) within 4 % of
             the annotated beats'; Acc2: also at double, half, triple or a third of it
  beats      beat F-measure within 70 ms (mir_eval; the first 5 s left out)
  bars       downbeat F-measure within 70 ms; the first time signature is the song's meter
  key        mir_eval's weighted key score (1 right, 0.5 a fifth, 0.3 relative, 0.2 parallel)
             and how the wrong keys relate to the right ones
  chords     weighted chord symbol recall: majmin (root beside it), songs weighted by length
  sections   boundary F within 0.5 s and 3 s (the song's start and end not counted), silence
             at the edges joined to the first and last sections

A set is a folder of songs in the corpus generator's layout: audio (.wav, .flac, .mp3, .ogg)
with its truth files (.beats, .lab, .key, .sections, .json); a missing truth file leaves that
figure out. Rows are the sets, the real ones by group (the band set, other recordings).

  /usr/bin/python3 tools/quality/evaluate_analysis.py [--real ~/.cache/lyrovant-realdev]
      [--parts dev,heldback] [--set NAME=FOLDER ...] [--analyze build/bin/lyrovant-analyze]
      [--peers aubio,essentia.js] [--workers 3] [--outputs DIR] [--songs] [--json FILE]
      [--beat-model M.onnx]

--real takes the folder tools/realdev/build_set.py writes (its parts "dev" and "heldback");
--set adds any other folder, a generated corpus or the recordings kept in the repository.
--outputs DIR keeps the program's answer for each song and reads it back on the next run (delete
it after changing the program); the peers' answers are always kept (--peer-cache). --beat-model
scores the program's run with another beat network (one tools/training/train_beats.py wrote).
"""

import argparse
import concurrent.futures
import json
import os
import sys

import numpy as np

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import peers  # noqa: E402
import song_scores  # noqa: E402
from song_scores import Truth  # noqa: E402
from evaluate_bars import analyse  # noqa: E402  (path set by song_scores)
from evaluate_sections import require_scoring_tools  # noqa: E402

DEFAULT_ANALYZE = os.path.normpath(os.path.join(HERE, "..", "..", "build", "bin", "lyrovant-analyze"))
DEFAULT_REAL = os.path.expanduser("~/.cache/lyrovant-realdev")
AUDIO_EXTENSIONS = (".wav", ".flac", ".mp3", ".ogg")
PART_NAMES = {"dev": "real dev", "heldback": "real held back"}
KEY_RELATIONS = ("right", "fifth above", "fifth below", "relative", "parallel", "other")


def find_songs(folder):
    """Audio files of the folder that have a .json truth beside them."""
    out = []
    for name in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(name)
        if ext.lower() in AUDIO_EXTENSIONS and os.path.exists(os.path.join(folder, stem + ".json")):
            out.append(os.path.join(folder, name))
    return out


def evaluate_song(job):
    set_name, audio, analyze, outputs, peer_names, peer_cache = job
    truth = Truth(audio)
    row = dict(set=set_name, song=os.path.basename(truth.stem), group=truth.group(),
               kind=truth.info.get("kind") or truth.info.get("style", ""))
    cached = os.path.join(outputs, "%s.%s.json" % (set_name.replace(" ", "_"), row["song"])) if outputs else None
    result, error = analyse(audio, analyze, cached)
    row["lyrovant"] = song_scores.program_figures(truth, result) if error is None else dict(error=error)
    for peer in peer_names:
        answer, error = peers.answer(peer, audio, peer_cache)
        row[peer] = song_scores.peer_figures(truth, answer) if error is None else dict(error=error)
    return row


def mean(values):
    values = list(values)
    return float(np.mean(values)) if values else None


def cell(value, width=6, digits=3):
    return ("%*.*f" % (width, digits, value)) if value is not None else " " * (width - 1) + "-"


def figures_of(rows, tracker, analysis):
    """Each song's figures of one analysis by one tracker; a failed run counts as 0 (None kept
    out: the song has no truth for it)."""
    out = []
    for r in rows:
        answer = r.get(tracker)
        if answer is None:
            continue
        if "error" in answer:
            out.append("failed")
        elif answer.get(analysis) is not None:
            out.append(answer[analysis])
    return out


def score_of(figures, key):
    values = [0.0 if f == "failed" else float(f[key]) for f in figures]
    return mean(values), len(values)


def row_groups(rows):
    """(label, rows) in the order of the sets, each real set by group."""
    out = []
    for name in dict.fromkeys(r["set"] for r in rows):
        in_set = [r for r in rows if r["set"] == name]
        for group in dict.fromkeys(r["group"] for r in in_set):
            label = name if group == "all" else "%s: %s" % (name, group)
            out.append((label, [r for r in in_set if r["group"] == group]))
    return out


def tracker_table(rows, title, analysis, columns, trackers):
    """One row per set and group: the songs scored and the mean of each column, per tracker;
    columns: (heading, figure) pairs."""
    width = 8 * len(columns)
    lines = [title, "%-34s" % "set" + "".join(" | %-*s" % (width + 5, t) for t in trackers),
             "%-34s" % "" + "".join(" | %5s" % "songs" + "".join("%8s" % h for h, _ in columns) for _ in trackers)]
    for label, group in row_groups(rows):
        text = "%-34s" % label
        for t in trackers:
            figures = figures_of(group, t, analysis)
            text += " | %5d" % len(figures) + "".join("  " + cell(score_of(figures, k)[0]) for _, k in columns)
        if any(figures_of(group, t, analysis) for t in trackers):
            lines.append(text)
    return "\n".join(lines)


def key_table(rows, trackers):
    lines = [tracker_table(rows, "Key: weighted score", "key", (("score", "weighted"),), trackers)]
    for t in trackers:
        for label, group in row_groups(rows):
            figures = [f for f in figures_of(group, t, "key") if f != "failed"]
            if figures:
                counts = {k: sum(1 for f in figures if f["relation"] == k) for k in KEY_RELATIONS}
                lines.append("  %-12s %-32s %s" % (t, label, ", ".join("%s %d" % (k, n) for k, n in counts.items() if n)))
    return "\n".join(lines)


def chord_table(rows):
    lines = ["Chords: weighted chord symbol recall (lyrovant)", "%-34s | %5s %8s %8s %8s" % ("set", "songs", "majmin", "root", "mirex")]
    for label, group in row_groups(rows):
        figures = [f if f != "failed" else None for f in figures_of(group, "lyrovant", "chords")]
        if not figures:
            continue
        total = sum(f["length"] for f in figures if f) or 1.0
        values = [sum(f[k] * f["length"] for f in figures if f) / total for k in ("majmin", "root", "mirex")]
        lines.append("%-34s | %5d %8.3f %8.3f %8.3f" % (label, len(figures), *values))
    return "\n".join(lines)


def bars_table(rows):
    lines = ["Bars (lyrovant): downbeat F within 70 ms; the first time signature is the song's meter",
             "%-34s | %5s %11s %12s" % ("set", "songs", "downbeat F", "meter right")]
    for label, group in row_groups(rows):
        figures = figures_of(group, "lyrovant", "bars")
        if figures:
            f, n = score_of(figures, "F")
            right = sum(1 for x in figures if x != "failed" and x["meter_right"])
            lines.append("%-34s | %5d %11.3f %8d/%-3d" % (label, n, f, right, n))
    return "\n".join(lines)


def sections_table(rows):
    lines = ["Sections (lyrovant): boundary F within 0.5 s and 3 s", "%-34s | %5s %8s %8s" % ("set", "songs", "F@0.5", "F@3")]
    for label, group in row_groups(rows):
        figures = figures_of(group, "lyrovant", "sections")
        if figures:
            lines.append("%-34s | %5d %8.3f %8.3f" % (label, len(figures), score_of(figures, "f05")[0], score_of(figures, "f3")[0]))
    return "\n".join(lines)


def song_lines(rows):
    lines = []
    for r in rows:
        ours = r["lyrovant"]
        if "error" in ours:
            lines.append("%-16s %-40s failed: %s" % (r["set"], r["song"][:40], ours["error"]))
            continue
        parts = []
        if ours.get("tempo"):
            t = ours["tempo"]
            parts.append("tempo %.1f/%.1f %s" % (t["est_bpm"], t["ref_bpm"], t["relation"]))
            for peer in peers.PEERS:
                pt = (r.get(peer) or {}).get("tempo")
                if pt:
                    parts.append("%s %.1f" % (peer, pt["est_bpm"]))
        if ours.get("beats"):
            parts.append("F %.2f" % ours["beats"]["F"])
        if ours.get("bars"):
            parts.append("db %.2f %s/%s" % (ours["bars"]["F"], ours["bars"]["found"], ours["bars"]["meter"]))
        if ours.get("key"):
            parts.append("key %s (%s)" % (ours["key"]["est"], ours["key"]["relation"]))
        if ours.get("chords"):
            parts.append("majmin %.2f" % ours["chords"]["majmin"])
        lines.append("%-16s %-40s %-16s %s" % (r["set"], r["song"][:40], r["kind"][:16], "  ".join(parts)))
    return "\n".join(lines)


def failures(rows, trackers):
    out = []
    for r in rows:
        for t in trackers:
            if "error" in (r.get(t) or {}):
                out.append("failed: %s %s %s (%s)" % (t, r["set"], r["song"], r[t]["error"]))
    return out


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--real", default=None, help="the real set's folder (default %s when it exists)" % DEFAULT_REAL)
    p.add_argument("--parts", default="dev,heldback", help="parts of the real set to score")
    p.add_argument("--set", action="append", default=[], metavar="NAME=FOLDER", help="another set; repeatable")
    p.add_argument("--analyze", default=DEFAULT_ANALYZE)
    p.add_argument("--beat-model", default=None, metavar="M.onnx",
                   help="the program's run with this beat network instead of the built-in one")
    p.add_argument("--peers", default=",".join(peers.PEERS), help="aubio, essentia.js, or none")
    p.add_argument("--peer-cache", default=os.path.expanduser("~/.cache/lyrovant-quality/peers"))
    p.add_argument("--workers", type=int, default=3)
    p.add_argument("--outputs", default=None, help="keep the program's answers here and read them back")
    p.add_argument("--songs", action="store_true", help="list every song")
    p.add_argument("--json", default=None, help="write every song's figures here")
    args = p.parse_args(argv)
    require_scoring_tools(p, args.analyze)
    sets = []
    real = args.real or (DEFAULT_REAL if os.path.isdir(DEFAULT_REAL) and not args.set else None)
    if real:
        for part in [x for x in args.parts.split(",") if x]:
            if part not in PART_NAMES:
                p.error("--parts takes dev and/or heldback")
            sets.append((PART_NAMES[part], os.path.join(real, part)))
    for spec in args.set:
        name, _, folder = spec.partition("=")
        if not name or not folder:
            p.error("--set takes NAME=FOLDER")
        sets.append((name, folder))
    if not sets:
        p.error("nothing to score: build the real set (tools/realdev/build_set.py) or pass --set")
    peer_names = [x for x in args.peers.split(",") if x and x != "none"]
    for peer in peer_names:
        if peer not in peers.PEERS:
            p.error("--peers takes %s or none" % ", ".join(peers.PEERS))
        if not peers.available(peer):
            p.error("%s is not installed (scripts/setup.sh test installs both)" % peer)
    if args.outputs:
        os.makedirs(args.outputs, exist_ok=True)
    analyze = args.analyze
    if args.beat_model:
        if not os.path.isfile(args.beat_model):
            p.error("no such beat network: %s" % args.beat_model)
        analyze = (args.analyze, "--beat-model", os.path.abspath(args.beat_model))
    jobs = []
    for name, folder in sets:
        if not os.path.isdir(folder) or not find_songs(folder):
            p.error("no songs in %s" % folder)
        jobs += [(name, audio, analyze, args.outputs, peer_names, args.peer_cache) for audio in find_songs(folder)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.workers)) as pool:
        rows = list(pool.map(evaluate_song, jobs))

    trackers = ["lyrovant"] + peer_names
    if args.songs:
        print(song_lines(rows) + "\n")
    print(tracker_table(rows, "Tempo: Acc1 within 4 %; Acc2 also at double, half, triple or a third", "tempo",
                        (("Acc1", "acc1"), ("Acc2", "acc2")), trackers) + "\n")
    print(tracker_table(rows, "Beats: F-measure within 70 ms", "beats", (("F", "F"),), trackers) + "\n")
    print(bars_table(rows) + "\n")
    print(key_table(rows, [t for t in trackers if t != "aubio"]) + "\n")
    print(chord_table(rows) + "\n")
    print(sections_table(rows))
    problems = failures(rows, trackers)
    if problems:
        print("\n" + "\n".join(problems))
    if args.json:
        with open(args.json + ".tmp", "w", encoding="utf-8") as f:
            json.dump(rows, f, indent=1)
        os.replace(args.json + ".tmp", args.json)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
