#!/usr/bin/python3
"""Scores the bars and meter of the analysis on corpora of the generator (tools/corpus).

Each song's audio goes through `lyrovant-analyze`, the program's own analysis run, which prints
the downbeats and the time signatures of the bar grid it stores. They are scored against the
song's truth (`.beats`: beats numbered in their bar, 1 = downbeat; `.json`: the meter of every
stretch):

  downbeat F   mir_eval's beat F-measure of the downbeats within 70 ms; the first 5 s of both
               lists are left out, as mir_eval's evaluation does by convention
  first meter  the first time signature the program prints is the meter of the song's first bar
               ("2/4" also counts as right when the program says "4/4": two 2/4 bars make one)

Rows: the songs by their meters (all in 4/4, all in 3/4, all in 6/8, all in 2/4, with a change of
meter), and all songs. A song the program fails on scores 0 and is named under the table.
`--outputs DIR` keeps each song's output (SONG.json) and reads it back instead of running the
program again when it is there (`--reuse`), so a scoring change costs no analysis.

  /usr/bin/python3 tools/training/evaluate_bars.py --corpus corpus/eval [--corpus corpus/engine]
      [--analyze build/bin/lyrovant-analyze] [--workers 3] [--songs] [--json figures.json]
"""

import argparse
import concurrent.futures
import json
import os
import sys

import numpy as np

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from evaluate_sections import analyse as run_analysis, find_songs as songs_with_truth  # noqa: E402
DEFAULT_ANALYZE = os.path.normpath(os.path.join(HERE, "..", "..", "build", "bin", "lyrovant-analyze"))
TOLERANCE = 0.07  # seconds
SKIP_SECONDS = 5.0
GROUPS = ("4/4", "3/4", "6/8", "2/4", "change")


def read_downbeats(path):
    """Times of the beats numbered 1 in a .beats file."""
    times = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 2 and int(float(fields[1])) == 1:
                times.append(float(fields[0]))
    return np.asarray(times, dtype=np.float64)


def group_of(meters):
    """The table row of a song from its truth's meters."""
    names = {m["meter"] for m in meters}
    return next(iter(names)) if len(names) == 1 else "change"


def meter_right(truth_meter, found):
    if found is None:
        return False
    return found == truth_meter or (truth_meter == "2/4" and found == "4/4")


def downbeat_f(truth, found):
    import mir_eval.beat
    truth = mir_eval.beat.trim_beats(truth, SKIP_SECONDS)
    found = mir_eval.beat.trim_beats(np.asarray(found, dtype=np.float64), SKIP_SECONDS)
    return float(mir_eval.beat.f_measure(truth, found, f_measure_threshold=TOLERANCE))


def analyse(audio, analyze, cached):
    """(result dict, None) or (None, error line); reads and writes the cached output when given."""
    if cached and os.path.exists(cached):
        with open(cached, encoding="utf-8") as f:
            return json.load(f), None
    result, error = run_analysis(audio, analyze, "hierarchy")  # the program's default run
    if result is not None and cached:
        with open(cached + ".tmp", "w", encoding="utf-8") as f:
            json.dump(result, f)
        os.replace(cached + ".tmp", cached)
    return result, error


def evaluate_song(job):
    corpus, stem, audio, analyze, outputs = job
    with open(os.path.join(corpus, stem + ".json"), encoding="utf-8") as f:
        info = json.load(f)
    meters = info["meters"]
    out = dict(corpus=os.path.basename(os.path.normpath(corpus)), song=stem, group=group_of(meters),
               truth=meters[0]["meter"], style=info.get("style", ""))
    cached = os.path.join(outputs, out["corpus"] + "." + stem + ".json") if outputs else None
    result, error = analyse(audio, analyze, cached)
    if error is not None:
        out.update(error=error, f=0.0, right=False, found=None)
        return out
    signatures = result.get("time_signatures") or []
    found = signatures[0][1] if signatures else None
    out.update(found=found, f=downbeat_f(read_downbeats(os.path.join(corpus, stem + ".beats")),
                                         result.get("downbeats") or []),
               right=meter_right(out["truth"], found))
    return out


def find_songs(corpus):
    """(stem, audio) of every generated song of the folder (each has all its truth files)."""
    return [(os.path.splitext(os.path.basename(audio))[0], audio) for audio, _ in songs_with_truth(corpus)]


def table(results, title):
    lines = [title, "%-10s %6s %12s %14s" % ("meters", "songs", "downbeat F", "first meter")]
    for name in GROUPS + ("all",):
        rows = [r for r in results if name == "all" or r["group"] == name]
        if not rows:
            continue
        right = sum(1 for r in rows if r["right"])
        lines.append("%-10s %6d %12.3f %8d/%-3d %.2f" % (name, len(rows), np.mean([r["f"] for r in rows]), right,
                                                        len(rows), right / len(rows)))
    varied = sum(1 for r in results if r["group"] != "4/4")
    lines.append("songs in 3/4, 6/8, 2/4 or with a change: %d of %d" % (varied, len(results)))
    for r in results:
        if "error" in r:
            lines.append("failed: %s (%s)" % (r["song"], r["error"]))
    return "\n".join(lines)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--corpus", action="append", required=True,
                   help="a folder of the corpus generator (audio, .beats, .json); repeatable, one table each")
    p.add_argument("--analyze", default=DEFAULT_ANALYZE, help="the lyrovant-analyze program")
    p.add_argument("--workers", type=int, default=3, help="songs analysed in parallel (default 3)")
    p.add_argument("--outputs", default=None, help="folder for each song's output, read back when present")
    p.add_argument("--songs", action="store_true", help="list every song")
    p.add_argument("--json", default=None, help="write the per-song figures here")
    args = p.parse_args(argv)
    if args.workers < 1:
        p.error("--workers must be at least 1")
    if not os.path.exists(args.analyze):
        print("evaluate_bars: %s not found (build lyrovant-analyze)" % args.analyze, file=sys.stderr)
        return 2
    if args.outputs:
        os.makedirs(args.outputs, exist_ok=True)

    everything = []
    for corpus in args.corpus:
        songs = find_songs(corpus)
        if not songs:
            print("evaluate_bars: no songs in %s" % corpus, file=sys.stderr)
            return 2
        jobs = [(corpus, stem, audio, args.analyze, args.outputs) for stem, audio in songs]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.workers) as ex:
            results = list(ex.map(evaluate_song, jobs))
        everything += results
        if args.songs:
            for r in results:
                print("%-12s %-7s %-6s truth %-4s found %-5s F %.3f%s" % (
                    r["song"], r["style"], r["group"], r["truth"], r["found"], r["f"], "" if r["right"] else "  MISS"))
        print(table(results, "Bars on %s (%d songs)" % (corpus, len(results))))
        print()
    if args.json:
        with open(args.json + ".tmp", "w", encoding="utf-8") as f:
            json.dump(everything, f, indent=1)
        os.replace(args.json + ".tmp", args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
