#!/usr/bin/python3
"""Scores beat trackers on a held-out corpus and prints one table.

Rows: the network with its decoder (`lyrovant-cli beats --model M`), the older estimator
(`lyrovant-cli beats --older`) and Debian's aubio (`aubio beat`). Columns: beat F-measure
(+-70 ms), CMLt and AMLt (mir_eval), each the mean over the songs of a group: with drums,
without drums, with meter changes, and all songs. As usual, beats in the first 5 s are
left out of both reference and estimate (mir_eval.beat.trim_beats).

  /usr/bin/python3 tools/training/evaluate_beats.py --corpus corpus/eval [--model src/resources/models/beats.onnx]

A tracker that fails on a song (an error, or no beats) scores 0 there; failures are counted
under the table. --json FILE also writes the figures for regression checks.
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import beat_corpus  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_MODEL = os.path.normpath(os.path.join(HERE, "..", "..", "src", "resources", "models", "beats.onnx"))
AUBIO = "/usr/bin/aubio"

TRACKERS = [("network", "network + decoder"), ("older", "older estimator"), ("aubio", "aubio beat")]
GROUPS = [("drums", "with drums"), ("no_drums", "without drums"), ("meter_changes", "meter changes"), ("all", "all")]
METRICS = ["F", "CMLt", "AMLt"]


def parse_times(text):
    """Times (seconds) from the first field of each non-empty line, ascending."""
    times = [float(line.split()[0]) for line in text.splitlines() if line.strip()]
    return np.sort(np.asarray(times, dtype=np.float64))


def run_tracker(tracker, audio, cli, model, decoder=None):
    """(beat times, None) or (empty, error line)."""
    if tracker == "aubio":
        command = [AUBIO, "beat", audio]
    elif tracker == "older":
        command = [cli, "beats", audio, "--older"]
    else:
        command = [cli, "beats", audio, "--model", model] + (["--decoder", decoder] if decoder else [])
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    except (OSError, subprocess.TimeoutExpired) as e:
        return np.zeros(0), str(e)
    if result.returncode != 0:
        lines = result.stderr.decode(errors="replace").strip().splitlines()
        return np.zeros(0), lines[-1] if lines else "exit status %d" % result.returncode
    try:
        return parse_times(result.stdout.decode()), None
    except ValueError:
        return np.zeros(0), "unreadable output"


# A song's tempo counts as found when the median beat period is within this of the truth's
# (a multiple or a fraction of the tempo is not found).
TEMPO_TOLERANCE = 0.04


# How a missed tempo relates to the truth: the metrical level the tracker followed instead.
TEMPO_RELATIONS = [("double", 2.0), ("half", 0.5), ("triple", 3.0), ("third", 1.0 / 3.0),
                   ("3:2", 1.5), ("2:3", 2.0 / 3.0)]


def tempo_relation(ref_bpm, est_bpm):
    """"found" within TEMPO_TOLERANCE of the truth; else the metrical level within the same
    tolerance ("double", "half", "triple", "third", "3:2", "2:3"), "other", or "none" when
    either tempo is missing."""
    if ref_bpm <= 0 or est_bpm <= 0:
        return "none"
    ratio = est_bpm / ref_bpm
    if abs(ratio - 1.0) <= TEMPO_TOLERANCE:
        return "found"
    for name, level in TEMPO_RELATIONS:
        if abs(ratio / level - 1.0) <= TEMPO_TOLERANCE:
            return name
    return "other"


def song_tempo(times):
    """BPM from the median inter-beat interval; 0 with fewer than two beats."""
    return 60.0 / float(np.median(np.diff(times))) if len(times) > 1 else 0.0


def score(reference, estimate):
    """F-measure, CMLt, AMLt of one song (0 for an empty estimate), the two tempi and whether
    the estimated tempo lies within TEMPO_TOLERANCE of the reference."""
    import mir_eval
    reference = mir_eval.beat.trim_beats(reference)
    estimate = mir_eval.beat.trim_beats(estimate)
    ref_bpm, est_bpm = song_tempo(reference), song_tempo(estimate)
    relation = tempo_relation(ref_bpm, est_bpm)
    tempo = {"ref_bpm": ref_bpm, "est_bpm": est_bpm, "tempo_ok": relation == "found", "tempo_relation": relation}
    if len(reference) < 2 or len(estimate) < 2:
        return dict({"F": 0.0, "CMLt": 0.0, "AMLt": 0.0}, **tempo)
    f = mir_eval.beat.f_measure(reference, estimate, f_measure_threshold=0.07)
    _, cmlt, _, amlt = mir_eval.beat.continuity(reference, estimate)
    return dict({"F": float(f), "CMLt": float(cmlt), "AMLt": float(amlt)}, **tempo)


def groups_of(row):
    drums = str(row.get("drums", "")).strip() in ("1", "True", "true", "yes")
    names = ["drums" if drums else "no_drums", "all"]
    if "," in row.get("meters", ""):
        names.append("meter_changes")
    return names


def evaluate(folder, cli, model, workers, limit=None, trackers=None, decoder=None):
    """{"songs": n, "table": {tracker: {group: {metric: mean}}}, "counts": {group: n},
    "failures": {tracker: n}, "errors": [..]}."""
    rows = beat_corpus.read_manifest(folder)
    if limit:
        rows = rows[:limit]
    if not rows:
        raise beat_corpus.CorpusError("the corpus %s has no songs" % folder)
    trackers = trackers or [t for t, _ in TRACKERS]
    if not os.path.isfile(cli):
        raise beat_corpus.CorpusError("lyrovant-cli not found at %s (build the lyrovant-cli target)" % cli)
    if "aubio" in trackers and not os.path.isfile(AUBIO):
        raise beat_corpus.CorpusError("aubio not found at %s (apt-get install aubio-tools)" % AUBIO)
    if "network" in trackers and not os.path.isfile(model):
        raise beat_corpus.CorpusError("beat model not found: %s" % model)

    def one(job):
        row, tracker = job
        reference = beat_corpus.read_beats(os.path.join(folder, row["name"] + ".beats"))
        estimate, error = run_tracker(tracker, beat_corpus.audio_path(folder, row["name"]), cli, model, decoder)
        return row, tracker, score(reference, estimate), error

    jobs = [(row, tracker) for row in rows for tracker in trackers]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, workers)) as pool:
        results = list(pool.map(one, jobs))

    sums = {t: {g: {m: 0.0 for m in METRICS} for g, _ in GROUPS} for t in trackers}
    counts = {g: 0 for g, _ in GROUPS}
    failures = {t: 0 for t in trackers}
    tempo_found = {t: 0 for t in trackers}
    tempo_misses = {t: {} for t in trackers}
    styles = sorted({row.get("style", "") for row in rows})
    style_sums = {t: {st: {m: 0.0 for m in METRICS} for st in styles} for t in trackers}
    style_counts = {st: sum(1 for row in rows if row.get("style", "") == st) for st in styles}
    songs = []
    errors = []
    for row in rows:
        for g in groups_of(row):
            counts[g] += 1
    for row, tracker, scores, error in results:
        if error:
            failures[tracker] += 1
            errors.append("%s %s: %s" % (tracker, row["name"], error))
        for g in groups_of(row):
            for m in METRICS:
                sums[tracker][g][m] += scores[m]
        for m in METRICS:
            style_sums[tracker][row.get("style", "")][m] += scores[m]
        tempo_found[tracker] += int(scores["tempo_ok"])
        if not scores["tempo_ok"]:
            misses = tempo_misses[tracker]
            misses[scores["tempo_relation"]] = misses.get(scores["tempo_relation"], 0) + 1
        songs.append(dict(scores, name=row["name"], style=row.get("style", ""), tracker=tracker))
    table = {t: {g: ({m: sums[t][g][m] / counts[g] for m in METRICS} if counts[g] else None) for g, _ in GROUPS}
             for t in trackers}
    by_style = {t: {st: {m: style_sums[t][st][m] / style_counts[st] for m in METRICS} for st in styles}
                for t in trackers}
    return {"songs": len(rows), "table": table, "counts": counts, "failures": failures, "errors": errors,
            "tempo_found": {t: tempo_found[t] / len(rows) for t in trackers}, "tempo_misses": tempo_misses,
            "by_style": by_style,
            "style_counts": style_counts, "per_song": songs}


def format_table(result):
    """The table as text: a title, two header lines, one line per tracker, then a note on failures."""
    label_width = max(len(label) for _, label in TRACKERS)
    heads = ["%s (%d)" % (label, result["counts"][g]) for g, label in GROUPS]
    widths = [max(len(h), 17) for h in heads]  # 17: three figures "0.000" with spaces

    def row(label, cells):
        return "%-*s | %s" % (label_width, label, " | ".join("%*s" % (w, c) for w, c in zip(widths, cells)))

    def figures(values):
        return " ".join("%5s" % v for v in values)

    lines = ["Beat tracking on %d held-out songs: F-measure (+-70 ms), CMLt, AMLt; mean over songs" % result["songs"],
             "%-*s | %s" % (label_width, "", " | ".join("%-*s" % (w, h) for w, h in zip(widths, heads))),
             row("tracker", [figures(METRICS)] * len(GROUPS))]
    for tracker, label in TRACKERS:
        if tracker in result["table"]:
            values = [result["table"][tracker][g] for g, _ in GROUPS]
            lines.append(row(label, [figures(("-",) * 3 if v is None else ["%.3f" % v[m] for m in METRICS])
                                     for v in values]))
    failed = ["%s %d" % (t, n) for t, n in result["failures"].items() if n]
    if failed:
        lines.append("songs a tracker failed on (scored 0): " + ", ".join(failed))
    return "\n".join(lines)


def format_details(result):
    """F and AMLt per style and the share of songs whose tempo was found, per tracker."""
    label_width = max(len(label) for _, label in TRACKERS)
    lines = []
    if "by_style" in result:
        styles = sorted(result["style_counts"])
        trackers = [(t, label) for t, label in TRACKERS if t in result["by_style"]]
        lines.append("F / AMLt by style: " + " | ".join("%s (%d)" % (st, result["style_counts"][st]) for st in styles))
        for tracker, label in trackers:
            lines.append("%-*s | %s" % (label_width, label, " | ".join(
                "%.3f %.3f" % (result["by_style"][tracker][st]["F"], result["by_style"][tracker][st]["AMLt"])
                for st in styles)))
        lines.append("tempo within %d %% of the truth: %s" % (round(TEMPO_TOLERANCE * 100), ", ".join(
            "%s %.3f" % (label, result["tempo_found"][t]) for t, label in trackers)))
        order = [name for name, _ in TEMPO_RELATIONS] + ["other", "none"]
        for tracker, label in trackers:
            misses = result.get("tempo_misses", {}).get(tracker, {})
            if misses:
                lines.append("tempo missed by %s: %s" % (label, ", ".join(
                    "%s %d" % (name, misses[name]) for name in order if name in misses)))
    return "\n".join(lines)


def format_songs(result):
    """One line per song and tracker: style, reference and estimated tempo, F and AMLt."""
    lines = ["%-12s %-8s %-8s %8s %8s %6s %6s %6s" % ("song", "style", "tracker", "ref bpm", "est bpm", "ratio",
                                                     "F", "AMLt")]
    for s in sorted(result["per_song"], key=lambda s: (s["name"], s["tracker"])):
        ratio = s["est_bpm"] / s["ref_bpm"] if s["ref_bpm"] else 0.0
        lines.append("%-12s %-8s %-8s %8.1f %8.1f %6.3f %6.3f %6.3f%s" % (
            s["name"], s["style"], s["tracker"], s["ref_bpm"], s["est_bpm"], ratio, s["F"], s["AMLt"],
            "" if s["tempo_ok"] else "  tempo off (%s)" % s.get("tempo_relation", "other")))
    return "\n".join(lines)


def write_json(path, result):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(suffix=".tmp", dir=folder)
    with os.fdopen(handle, "w") as f:
        json.dump(result, f, indent=1, sort_keys=True)
    os.chmod(temporary, 0o644)
    os.replace(temporary, path)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--corpus", required=True, help="held-out corpus folder (corpus.tsv, audio, .beats)")
    p.add_argument("--model", default=DEFAULT_MODEL, help="beat network (default: %(default)s)")
    p.add_argument("--cli", default=beat_corpus.default_cli(), help="lyrovant-cli (default: $LYROVANT_CLI or build/bin)")
    p.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    p.add_argument("--limit", type=int, default=None, help="only the first N songs")
    p.add_argument("--json", default=None, help="also write the figures to this file")
    p.add_argument("--trackers", default=",".join(t for t, _ in TRACKERS),
                   help="comma-separated rows to score (default: %(default)s)")
    p.add_argument("--verbose", action="store_true", help="list every failure")
    p.add_argument("--songs", action="store_true", help="also list every song's tempo and scores")
    p.add_argument("--decoder", default=None, metavar="MIN,MAX,LAMBDA[,TEMPO]",
                   help="decode the network with this tempo range, transition lambda and weight of its tempo output "
                        "(lyrovant-cli beats --decoder)")
    args = p.parse_args(sys.argv[1:] if argv is None else argv)
    trackers = [t for t in args.trackers.split(",") if t]
    unknown = [t for t in trackers if t not in dict(TRACKERS)]
    if unknown or not trackers:
        p.error("trackers are %s" % ", ".join(t for t, _ in TRACKERS))
    try:
        result = evaluate(args.corpus, args.cli, args.model, args.workers, args.limit, trackers, args.decoder)
    except beat_corpus.CorpusError as e:
        print("evaluate_beats: %s" % e, file=sys.stderr)
        return 1
    print(format_table(result))
    print()
    print(format_details(result))
    if args.songs:
        print(format_songs(result))
    if args.verbose:
        for line in result["errors"]:
            print("  " + line)
    if args.json:
        write_json(args.json, result)
    return 0


if __name__ == "__main__":
    sys.exit(main())
