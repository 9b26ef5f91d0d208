#!/usr/bin/python3
"""Scores the chord recognition (lyrovant-analyze) on a corpus and prints one table.

Columns: weighted chord symbol recall (mir_eval, each song weighted by its length) for root,
majmin, thirds and mirex; the share of the no-chord time ("N" in the reference) that the
recognizer also calls "N"; and how many songs get their key right (the corpus's ".key" file
against the "key" the program estimates from the chords).

  /usr/bin/python3 tools/training/evaluate_chords.py --corpus corpus/eval [--analyze build/bin/lyrovant-analyze]

Every song is a ".wav" or ".flac" file with its ".lab" (Harte labels) and ".key" beside it, as
tools/corpus/generate_corpus.py writes them. A song the program fails on scores 0 and is counted
under the table. --json FILE also writes the figures.
"""

import argparse
import concurrent.futures
import glob
import json
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ANALYZE = os.path.normpath(os.path.join(HERE, "..", "..", "build", "bin", "lyrovant-analyze"))
METRICS = ["root", "majmin", "thirds", "mirex"]


def read_lab(path):
    intervals, labels = [], []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 3:
                intervals.append([float(fields[0]), float(fields[1])])
                labels.append(fields[2])
    return np.array(intervals).reshape(-1, 2), labels


def key_name(text):
    """'C major' / 'A minor' from a corpus key label ('C:maj', 'A:min', 'C major', ...)."""
    text = text.strip().replace(":", " ")
    parts = text.split()
    if len(parts) < 2:
        return text
    mode = "minor" if parts[1].lower().startswith("min") else "major"
    return "%s %s" % (parts[0], mode)


def same_key(a, b):
    """Keys compare by pitch class of the tonic and mode (Db major is C# major)."""
    import mir_eval
    try:
        ka, kb = key_name(a).split(), key_name(b).split()
        pa = mir_eval.chord.pitch_class_to_semitone(ka[0])
        pb = mir_eval.chord.pitch_class_to_semitone(kb[0])
        return pa == pb and ka[1] == kb[1]
    except (ValueError, IndexError, mir_eval.chord.InvalidChordException):
        return False


def score_song(audio, analyze):
    import mir_eval
    stem = os.path.splitext(audio)[0]
    ref_intervals, ref_labels = read_lab(stem + ".lab")
    with open(stem + ".key") as f:
        ref_key = f.read().strip()
    length = float(ref_intervals[-1, 1]) if len(ref_intervals) else 0.0
    try:
        result = subprocess.run([analyze, audio], capture_output=True, text=True, timeout=600)
        if result.returncode != 0:
            raise RuntimeError(result.stderr.strip().splitlines()[-1] if result.stderr.strip() else "failed")
        out = json.loads(result.stdout)
    except (OSError, ValueError, RuntimeError, subprocess.TimeoutExpired) as e:
        return dict(song=os.path.basename(audio), length=length, error=str(e))

    est_intervals = np.array([[c[0], c[1]] for c in out["chords"]]).reshape(-1, 2)
    est_labels = [c[2] for c in out["chords"]]
    scores = mir_eval.chord.evaluate(ref_intervals, ref_labels, est_intervals, est_labels)

    # No-chord time: the share of reference "N" that the estimate also calls "N".
    ref_i, ref_l = mir_eval.util.adjust_intervals(ref_intervals, ref_labels, 0.0, length, "N", "N")
    est_i, est_l = mir_eval.util.adjust_intervals(est_intervals, est_labels, 0.0, length, "N", "N")
    merged, ref_m, est_m = mir_eval.util.merge_labeled_intervals(ref_i, ref_l, est_i, est_l)
    durations = merged[:, 1] - merged[:, 0]
    n_time = sum(d for d, r in zip(durations, ref_m) if r == "N")
    n_right = sum(d for d, r, e in zip(durations, ref_m, est_m) if r == "N" and e == "N")
    return dict(song=os.path.basename(audio), length=length, n_time=n_time, n_right=n_right,
                key_right=same_key(out["key"], ref_key), key=out["key"], ref_key=ref_key,
                **{m: scores[m] for m in METRICS})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--analyze", default=DEFAULT_ANALYZE)
    parser.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--json")
    args = parser.parse_args()

    songs = sorted(p for p in glob.glob(os.path.join(args.corpus, "*"))
                   if p.endswith((".wav", ".flac")) and os.path.exists(os.path.splitext(p)[0] + ".lab"))
    if not songs:
        print("no songs with .lab files in %s" % args.corpus, file=sys.stderr)
        return 1

    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        rows = list(pool.map(lambda s: score_song(s, args.analyze), songs))

    scored = [r for r in rows if "error" not in r]
    total = sum(r["length"] for r in rows)
    figures = {m: sum(r.get(m, 0.0) * r["length"] for r in rows) / total for m in METRICS}
    n_time = sum(r["n_time"] for r in scored)
    figures["no_chord"] = sum(r["n_right"] for r in scored) / n_time if n_time > 0 else float("nan")
    figures["key"] = sum(1 for r in scored if r["key_right"]) / len(rows)

    print("chord recognition on %d songs (%.1f min)" % (len(rows), total / 60.0))
    print("| root | majmin | thirds | mirex | N on no-chord time | key |")
    print("|---|---|---|---|---|---|")
    print("| %.3f | %.3f | %.3f | %.3f | %.3f | %.3f |" % (figures["root"], figures["majmin"], figures["thirds"],
                                                        figures["mirex"], figures["no_chord"], figures["key"]))
    failed = [r for r in rows if "error" in r]
    if failed:
        print("failed on %d songs: %s" % (len(failed), "; ".join("%s: %s" % (r["song"], r["error"]) for r in failed)))
    if args.json:
        with open(args.json + ".tmp", "w") as f:
            json.dump(dict(figures=figures, songs=rows), f, indent=1)
        os.replace(args.json + ".tmp", args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
