#!/usr/bin/python3
"""Scores the section analysis on a corpus of the generator (tools/corpus) and prints one table.

Each song's audio goes through `lyrovant-analyze`, which prints the sections the program finds:
the level it shows by default ("sections") and every level of the hierarchy ("section_levels").
They are scored against the song's `.sections` truth (the form the generator composed, with
"silence" before the first and after the last note) with mir_eval:

  F@0.5, F@3   boundary hit rate F-measure within 0.5 s and 3 s, with the song's start and end
               not counted (mir_eval's trim, the usual practice) and counted (untrimmed)
  pairwise F   frame clustering F-measure: do two moments share a label in both? (0.1 s frames)

Each figure is given twice: with the silence before and after the music joined to the first
and last sections (the program's first section starts at 0 and its last ends at the song's
end, so the edges of the music are no boundaries it looks for), and with the truth as written.

Rows: the default level, and the best level per song (the level with the highest F@3, resp.
pairwise F, chosen with hindsight: what the hierarchy holds); then the novelty segmentation that
"Re-Analyze Sections" can use instead (`lyrovant-analyze --section-method novelty`, one level).
A song the program fails on scores 0 and is counted under the table.

  /usr/bin/python3 tools/training/evaluate_sections.py --corpus corpus/eval [--analyze build/bin/lyrovant-analyze]
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ANALYZE = os.path.normpath(os.path.join(HERE, "..", "..", "build", "bin", "lyrovant-analyze"))
AUDIO_EXTENSIONS = (".wav", ".flac")
FRAME_SECONDS = 0.1


def read_truth(path):
    """(intervals [n, 2], labels) from a .sections file."""
    intervals, labels = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3:
                continue
            start, end = float(fields[0]), float(fields[1])
            if end > start:
                intervals.append((start, end))
                labels.append(fields[2])
    return np.asarray(intervals, dtype=np.float64).reshape(-1, 2), labels


def as_intervals(rows):
    """(intervals, labels) from lyrovant-analyze's [[start, end, label], ...]."""
    rows = [r for r in rows if float(r[1]) > float(r[0])]
    intervals = np.asarray([(float(r[0]), float(r[1])) for r in rows], dtype=np.float64).reshape(-1, 2)
    return intervals, [str(r[2]) for r in rows]


def join_silence(reference):
    """The truth with its leading and trailing "silence" joined to the first and last sections:
    the program starts its first section at 0 and ends its last at the song's end, so the edges
    of the music are not boundaries it is meant to find."""
    intervals, labels = reference
    intervals, labels = intervals.copy(), list(labels)
    if len(labels) > 1 and labels[0] == "silence":
        intervals[1, 0] = intervals[0, 0]
        intervals, labels = intervals[1:], labels[1:]
    if len(labels) > 1 and labels[-1] == "silence":
        intervals[-2, 1] = intervals[-1, 1]
        intervals, labels = intervals[:-1], labels[:-1]
    return intervals, labels


FIGURES = ("f05", "f3", "f05_untrimmed", "f3_untrimmed", "pairwise")


def score(reference, estimate):
    """The FIGURES of one estimate on the reference's time span: boundary F within 0.5 s and 3 s
    with the song's start and end not counted (mir_eval's trim) and counted, and pairwise F."""
    import mir_eval
    ref_int, ref_lab = reference
    est_int, est_lab = estimate
    if len(est_int) == 0:
        return dict.fromkeys(FIGURES, 0.0)
    t_min, t_max = float(ref_int[0, 0]), float(ref_int[-1, 1])
    est_int, est_lab = mir_eval.util.adjust_intervals(est_int, est_lab, t_min=t_min, t_max=t_max,
                                                      start_label="__start", end_label="__end")
    figures = {}
    for trim, suffix in ((True, ""), (False, "_untrimmed")):
        figures["f05" + suffix] = mir_eval.segment.detection(ref_int, est_int, window=0.5, trim=trim)[2]
        figures["f3" + suffix] = mir_eval.segment.detection(ref_int, est_int, window=3.0, trim=trim)[2]
    figures["pairwise"] = mir_eval.segment.pairwise(ref_int, ref_lab, est_int, est_lab, frame_size=FRAME_SECONDS)[2]
    return figures


def analyse(audio, analyze, method):
    """(result dict, None) or (None, error line). `analyze` is lyrovant-analyze's path, or a list
    of it and options for every run (["lyrovant-analyze", "--beat-model", "M.onnx"])."""
    command = [analyze] if isinstance(analyze, str) else list(analyze)
    try:
        run = subprocess.run(command + [audio, "--section-method", method], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, str(e)
    if run.returncode != 0:
        lines = run.stderr.decode(errors="replace").strip().splitlines()
        return None, lines[-1] if lines else "exit status %d" % run.returncode
    try:
        return json.loads(run.stdout.decode()), None
    except ValueError:
        return None, "unreadable output"


TRUTHS = (("joined", "silence joined to the first and last sections"),
          ("kept", "silence edges kept as boundaries (the truth as written)"))


def evaluate_song(job):
    audio, truth_path, analyze, method, outputs = job
    written = read_truth(truth_path)
    result, error = analyse(audio, analyze, method)
    if result is not None and outputs:
        # The program's own answer, to study other choices of level without running it again.
        path = os.path.join(outputs, "%s.%s.json" % (os.path.splitext(os.path.basename(audio))[0], method))
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(result, f)
        os.replace(path + ".tmp", path)
    if error is not None:
        return dict(song=os.path.basename(audio), method=method, error=error)
    out = dict(song=os.path.basename(audio), method=method, levels=len(result.get("section_levels", [])) or 1,
               truth_sections=sum(1 for label in written[1] if label != "silence"),
               found_sections=len(result.get("sections", [])))
    for truth, _ in TRUTHS:
        reference = join_silence(written) if truth == "joined" else written
        default = score(reference, as_intervals(result.get("sections", [])))
        levels = [score(reference, as_intervals(level)) for level in result.get("section_levels", [])] or [default]
        out[truth] = dict(default=default,
                          best_boundary=max(levels, key=lambda s: (s["f3"], s["f05"])),
                          best_pairwise=max(levels, key=lambda s: s["pairwise"]))
    return out


def find_songs(corpus):
    songs = []
    for name in sorted(os.listdir(corpus)):
        stem, ext = os.path.splitext(name)
        if ext in AUDIO_EXTENSIONS and os.path.exists(os.path.join(corpus, stem + ".sections")):
            songs.append((os.path.join(corpus, name), os.path.join(corpus, stem + ".sections")))
    return songs


ROWS = [("hierarchy", "default", "default (shown by the program)"),
        ("hierarchy", "best_boundary", "best level for boundaries"),
        ("hierarchy", "best_pairwise", "best level for labels"),
        ("novelty", "default", "novelty segmentation")]


def table(results):
    songs = sorted({r["song"] for r in results})
    lines = ["Sections on %d songs: boundary F within 0.5 s and 3 s (song start and end not counted: trim;"
             " and counted), pairwise frame F; mean over songs" % len(songs)]
    for truth, title in TRUTHS:
        lines += ["", "truth: " + title,
                  "level                          |  F@0.5    F@3 | untrimmed F@0.5  F@3 | pairwise F"]
        for method, key, name in ROWS:
            rows = [r for r in results if r["method"] == method]
            if not rows:
                continue
            # A failed song scores 0.
            figures = [sum(r[truth][key][f] for r in rows if "error" not in r) / len(rows) for f in FIGURES]
            lines.append("%-30s | %6.3f %6.3f |          %6.3f %6.3f |     %6.3f" % (name, *figures))
    ok = [r for r in results if "error" not in r and r["method"] == "hierarchy"]
    if ok:
        lines.append("sections per song: truth %.1f, shown %.1f; %.1f levels"
                     % (sum(r["truth_sections"] for r in ok) / len(ok), sum(r["found_sections"] for r in ok) / len(ok),
                        sum(r["levels"] for r in ok) / len(ok)))
    failed = [r for r in results if "error" in r]
    if failed:
        lines.append("failed on %d run(s): %s" % (len(failed), "; ".join("%s (%s): %s" % (r["song"], r["method"],
                                                                                            r["error"])
                                                                          for r in failed)))
    return "\n".join(lines)


def require_scoring_tools(parser, analyze):
    """Stops with the parser's error when mir_eval or the analysis program is missing."""
    try:
        import mir_eval  # noqa: F401
    except ImportError:
        parser.error("needs Debian's python3-mir-eval (run with /usr/bin/python3)")
    if not os.path.isfile(analyze):
        parser.error("no such program: %s (build it, or pass --analyze)" % analyze)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--corpus", required=True, help="a folder of the corpus generator (audio and .sections)")
    p.add_argument("--analyze", default=DEFAULT_ANALYZE, help="the lyrovant-analyze program")
    p.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    p.add_argument("--json", metavar="FILE", help="also write every song's figures")
    p.add_argument("--songs", action="store_true", help="list each song's figures")
    p.add_argument("--outputs", metavar="DIR", help="also keep lyrovant-analyze's output of every song and method")
    p.add_argument("--methods", default="hierarchy,novelty",
                   help="section methods to score, comma-separated: hierarchy, novelty (default: both)")
    args = p.parse_args(argv)

    require_scoring_tools(p, args.analyze)
    songs = find_songs(args.corpus)
    if not songs:
        p.error("no songs with .sections truth in %s" % args.corpus)

    methods = [m for m in args.methods.split(",") if m]
    if not methods or any(m not in ("hierarchy", "novelty") for m in methods):
        p.error("--methods takes hierarchy and/or novelty")
    if args.outputs:
        os.makedirs(args.outputs, exist_ok=True)
    jobs = [(audio, truth, args.analyze, method, args.outputs) for method in methods for audio, truth in songs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.workers) as pool:
        results = list(pool.map(evaluate_song, jobs))

    if args.songs:
        for r in results:
            if "error" in r:
                print("%-16s %-9s failed: %s" % (r["song"], r["method"], r["error"]))
            else:
                j = r["joined"]
                print("%-16s %-9s default %.3f %.3f %.3f  best F@3 %.3f  best pairwise %.3f  (%d sections, truth %d)"
                      % (r["song"], r["method"], j["default"]["f05"], j["default"]["f3"], j["default"]["pairwise"],
                         j["best_boundary"]["f3"], j["best_pairwise"]["pairwise"], r["found_sections"],
                         r["truth_sections"]))
    print(table(results))
    if args.json:
        tmp = args.json + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(results, f, indent=1)
        os.replace(tmp, args.json)
    return 1 if any("error" in r for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
