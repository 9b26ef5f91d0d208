#!/usr/bin/python3
"""Learns which of the section hierarchy's boundaries the shown level keeps, and writes the model
as the program's table (src/analysis/sections/SectionBoundaryTable.cpp).

The data is what collect_section_cues.py gathers from the program's own run: every candidate
boundary of every song with its cues, the annotated sections and the song's bar lines. A candidate
is a true boundary when an annotated one (the song's start and end not counted) lies within 3 s.
The model is a logistic regression of the standardised cues with an L2 penalty, fitted by Newton's
method; each set of songs weighs as much as each other in the fit. The penalty, the probability a
boundary needs and the shortest gap between kept boundaries are chosen by leave-songs-out
cross-validation (5 folds, each song's fold fixed by its place in its set): the simulated shown
sections (the kept boundaries on the nearest bar line) are scored as the evaluation does (boundary
F within 3 s, mir_eval) and the setting with the best mean wins among those that lose on no set
against the level shown today; the real sets (named "real ...") weigh half in that mean, the
synthesized ones the other half. The final model is fitted on every song.

The same data gives the same table, byte for byte: every sum runs in a fixed order, the fit runs a
fixed number of steps, and the table's numbers are rounded.

  /usr/bin/python3 tools/training/train_section_boundaries.py [--data cues.json.gz] \
      [--table src/analysis/sections/SectionBoundaryTable.cpp] [--report]

Without --data it reads the model's own data (tools/training/data/section_boundary_cues.json.gz)
and so writes the table the program ships.
"""

import argparse
import gzip
import json
import os
import sys
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DATA = os.path.join(HERE, "data", "section_boundary_cues.json.gz")
DEFAULT_TABLE = os.path.normpath(os.path.join(HERE, "..", "..", "src", "analysis", "sections",
                                              "SectionBoundaryTable.cpp"))
WINDOW = 3.0
FOLDS = 5
PENALTIES = (1.0, 10.0, 100.0, 1000.0)
THRESHOLDS = tuple(round(0.20 + 0.05 * i, 2) for i in range(13))   # 0.20 .. 0.80
GAPS = (4.0, 6.0, 8.0, 10.0, 12.0)                                  # seconds
NEWTON_STEPS = 25
DIGITS = 5


def labelled(song):
    """(cues [n, k], labels [n]) of a song's candidates."""
    inner = [a for a, _ in song["truth"]][1:]
    rows = np.asarray([c[1:] for c in song["candidates"]], dtype=np.float64).reshape(len(song["candidates"]), -1)
    labels = np.asarray([any(abs(c[0] - b) <= WINDOW for b in inner) for c in song["candidates"]], dtype=np.float64)
    return rows, labels


def fit(songs, penalty, cue_count):
    """(mean, scale, weight, bias) of the penalised logistic regression over the songs' candidates."""
    parts = [labelled(s) for s in songs]
    sets = sorted({s["set"] for s in songs})
    rows_per_set = {name: sum(len(p[1]) for p, s in zip(parts, songs) if s["set"] == name) for name in sets}
    x = np.concatenate([p[0] for p in parts]) if parts else np.zeros((0, cue_count))
    y = np.concatenate([p[1] for p in parts]) if parts else np.zeros(0)
    w = np.concatenate([np.full(len(p[1]), 1.0 / max(1, rows_per_set[s["set"]])) for p, s in zip(parts, songs)])
    w = w * (len(y) / w.sum()) if len(y) else w
    mean = (w[:, None] * x).sum(axis=0) / max(w.sum(), 1e-12)
    scale = np.sqrt((w[:, None] * (x - mean) ** 2).sum(axis=0) / max(w.sum(), 1e-12))
    scale[scale < 1e-9] = 0.0
    z = np.where(scale > 0, (x - mean) / np.where(scale > 0, scale, 1.0), 0.0)
    design = np.hstack([z, np.ones((len(y), 1))])
    beta = np.zeros(design.shape[1])
    ridge = np.full(design.shape[1], penalty)
    ridge[-1] = 0.0  # the bias goes unpenalised
    for _ in range(NEWTON_STEPS):
        p = 1.0 / (1.0 + np.exp(-(design @ beta)))
        gradient = design.T @ (w * (p - y)) + ridge * beta
        hessian = (design * (w * p * (1.0 - p))[:, None]).T @ design + np.diag(ridge + 1e-9)
        beta = beta - np.linalg.solve(hessian, gradient)
    return mean, scale, beta[:-1], float(beta[-1])


def probabilities(rows, model):
    mean, scale, weight, bias = model
    z = np.where(scale > 0, (rows - mean) / np.where(scale > 0, scale, 1.0), 0.0)
    return 1.0 / (1.0 + np.exp(-(bias + z @ weight)))


def kept_boundaries(times, probs, threshold, gap):
    """The program's choice: the most probable first, each at least gap from those kept."""
    order = sorted(range(len(times)), key=lambda i: (-probs[i], i))
    kept = []
    for i in order:
        if probs[i] >= threshold and times[i] > 0 and all(abs(times[i] - times[k]) >= gap for k in kept):
            kept.append(i)
    return sorted(times[i] for i in kept)


def on_bars(starts, downbeats):
    if not downbeats:
        return starts
    bars = np.asarray(downbeats)
    return [float(bars[np.argmin(np.abs(bars - t))]) for t in starts]


def f3(song, starts):
    """Boundary F within 3 s of sections starting at 0 and at starts (the song's start and end not
    counted), as tools/quality/evaluate_analysis.py scores the shown sections."""
    import mir_eval
    ref = np.asarray(song["truth"], dtype=np.float64)
    t_min, t_max = float(ref[0, 0]), float(ref[-1, 1])
    end = song["end"] if song["end"] > 0.0 else t_max
    bounds = sorted({t for t in starts if 0.0 < t < end})
    edges = [0.0] + bounds + [end]
    est = np.asarray([[a, b] for a, b in zip(edges[:-1], edges[1:])], dtype=np.float64)
    labels = ["x"] * len(est)
    est, _ = mir_eval.util.adjust_intervals(est, labels, t_min=t_min, t_max=t_max,
                                            start_label="__start", end_label="__end")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a song of one annotated section has no boundary: F is 0
        return mir_eval.segment.detection(ref, est, window=WINDOW, trim=True)[2]


def folds_of(songs):
    place, out = {}, []
    for s in songs:
        place[s["set"]] = place.get(s["set"], -1) + 1
        out.append(place[s["set"]] % FOLDS)
    return out


def set_means(songs, figures):
    out = {}
    for name in sorted({s["set"] for s in songs}):
        values = [f for s, f in zip(songs, figures) if s["set"] == name]
        out[name] = float(np.mean(values))
    return out


def objective(means):
    """The real recordings weigh half, the synthesized sets the other half: the analysis is for
    recordings, and a rule that gains only on synthesized songs is no gain."""
    real = [v for k, v in means.items() if k.startswith("real")]
    synthesized = [v for k, v in means.items() if not k.startswith("real")]
    parts = [float(np.mean(p)) for p in (real, synthesized) if p]
    return float(np.mean(parts))


def choose(songs, cue_count, report):
    today = set_means(songs, [f3(s, s["shown"][1:]) for s in songs])
    folds = folds_of(songs)
    best = None
    if report:
        print("today: " + ", ".join("%s %.3f" % kv for kv in today.items()))
    for penalty in PENALTIES:
        probs = [None] * len(songs)
        for fold in range(FOLDS):
            model = fit([s for s, f in zip(songs, folds) if f != fold], penalty, cue_count)
            for i, (s, f) in enumerate(zip(songs, folds)):
                if f == fold:
                    probs[i] = probabilities(labelled(s)[0], model)
        for threshold in THRESHOLDS:
            for gap in GAPS:
                figures = [f3(s, on_bars(kept_boundaries([c[0] for c in s["candidates"]], p, threshold, gap),
                                         s["downbeats"]))
                           for s, p in zip(songs, probs)]
                means = set_means(songs, figures)
                mean = objective(means)
                no_loss = all(means[k] >= today[k] for k in today)
                if report:
                    print("penalty %6.1f threshold %.2f gap %4.1f: %s  mean %.3f%s"
                          % (penalty, threshold, gap, ", ".join("%.3f" % means[k] for k in sorted(means)), mean,
                             "" if no_loss else "  (loses)"))
                key = (no_loss, round(mean, 6))
                if best is None or key > best[0]:
                    best = (key, penalty, threshold, gap, means)
    return best, today


def number(v):
    text = ("%." + str(DIGITS) + "f") % v
    text = text.rstrip("0")
    text = text + "0" if text.endswith(".") else text
    return "0.0" if text in ("-0.0", "0.0") else text


def table_text(names, model, threshold, gap, note):
    mean, scale, weight, bias = model

    def row(values):
        return "{ " + ", ".join(number(v) + "f" for v in values) + " }"

    lines = ["// Written by tools/training/train_section_boundaries.py: do not edit.",
             "// " + note,
             "// Cues: " + ", ".join(names) + ".",
             '#include "analysis/sections/SectionBoundaryModel.h"', "",
             "const BoundaryModel& sectionBoundaryModel()", "{",
             "    static const BoundaryModel model {",
             "        .mean = " + row(mean) + ",",
             "        .scale = " + row(scale) + ",",
             "        .weight = " + row(weight) + ",",
             "        .bias = " + number(bias) + "f,",
             "        .threshold = " + number(threshold) + "f,",
             "        .shortestGapSeconds = " + number(gap) + "f,",
             "    };", "    return model;", "}", ""]
    return "\n".join(lines)


def rounded(model):
    mean, scale, weight, bias = model
    r = lambda a: np.asarray([float(number(v)) for v in a])  # noqa: E731
    return r(mean), r(scale), r(weight), float(number(bias))


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--data", default=DEFAULT_DATA, help="collect_section_cues.py's JSON (default: the model's own)")
    p.add_argument("--table", default=DEFAULT_TABLE, help="the table to write")
    p.add_argument("--report", action="store_true", help="print every setting's cross-validated figures")
    args = p.parse_args(argv)
    try:
        import mir_eval  # noqa: F401
    except ImportError:
        p.error("needs Debian's python3-mir-eval (run with /usr/bin/python3)")
    try:
        opener = gzip.open if args.data.endswith(".gz") else open
        with opener(args.data, "rt", encoding="utf-8") as f:
            data = json.load(f)
        names, songs = data["cue_names"], data["songs"]
        if any(len(c) != len(names) + 1 for s in songs for c in s["candidates"]):
            raise ValueError("a candidate's row does not hold a time and every cue")
    except (OSError, ValueError, KeyError, TypeError, EOFError) as e:
        p.error("cannot read %s: %s" % (args.data, e))
    if not songs or not names:
        p.error("no songs in %s" % args.data)
    songs = sorted(songs, key=lambda s: (s["set"], s["song"]))
    (no_loss, _), penalty, threshold, gap, means = choose(songs, len(names), args.report)[0]
    model = rounded(fit(songs, penalty, len(names)))
    note = ("%d songs (%s); penalty %s; cross-validated F within 3 s: %s"
            % (len(songs), ", ".join(sorted({s["set"] for s in songs})), number(penalty),
               ", ".join("%s %.3f" % kv for kv in sorted(means.items()))))
    text = table_text(names, model, threshold, gap, note)
    tmp = args.table + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, args.table)
    print(note + ("" if no_loss else " (every setting loses on some set)"))
    print("threshold %s, gap %s s -> %s" % (number(threshold), number(gap), args.table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
