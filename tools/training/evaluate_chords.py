#!/usr/bin/python3
"""Scores the chord recognition (lyrovant-analyze) on a corpus and prints one table.

Columns: weighted chord symbol recall (mir_eval, each song weighted by its length) for root,
majmin, thirds, sevenths, mirex and majmin with inversions; bass (the share of the chord time
whose sounding bass note, the root unless a slash names another, is right); segmentation (mir_eval's directional Hamming measures: over-
and under-segmentation and the smaller of the two); the share of the no-chord time ("N" in the
reference) that the recognizer also calls "N"; and how many songs get their key right (the
corpus's ".key" file against the "key" the program estimates from the chords), with mir_eval's
weighted key score and how the wrong keys relate to the right one (a fifth above or below,
relative, parallel, other) on a line of their own.

  /usr/bin/python3 tools/training/evaluate_chords.py --corpus corpus/eval [--analyze build/bin/lyrovant-analyze]
      [--models trained=,template=template.bin] [--methods bass=bass] [--silence] [--nochord DIR] [--groups]
      [--decoder P] [--errors] [--json FILE]

--models compares chord-model bundles side by side (NAME=BUNDLE, an empty BUNDLE for the built-in
models; lyrovant-analyze --chord-models); --methods adds columns for other chord methods with the
built-in models (NAME=METHOD, lyrovant-analyze --chord-method: bass, templates); --groups adds rows per kind of song (with drums, solo
piano or guitar, with inversions); --silence scores 20 s of digital silence, --nochord DIR the
songs of DIR without any pitched sound (all-"N" truth): the share of their time called "N".
--decoder P decodes with the self-transition probability P a frame instead of the program's.
--errors prints where the root errors lie (first column only): the reference's chord time by
quality with the share whose root is right and what the wrong time was called instead ("N", the
bass note of an inversion, a fourth or fifth away, a third away, other roots), the wrong time
near a reference chord change, and the root figure by comping sound and style.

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
METRICS = ["root", "majmin", "thirds", "sevenths", "mirex", "majmin_inv", "bass", "overseg", "underseg", "seg"]
DRUM_STYLES = {"rock", "pop", "swing", "waltz", "ballad", "funk", "click"}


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


KEY_RELATIONS = ("right", "fifth above", "fifth below", "relative", "parallel", "other")


def key_relation(ref, est):
    """How the estimated key relates to the reference: one of KEY_RELATIONS ("other" for no key)."""
    import mir_eval
    try:
        (rt, rm), (et, em) = key_name(ref).split(), key_name(est).split()
        d = (mir_eval.chord.pitch_class_to_semitone(et) - mir_eval.chord.pitch_class_to_semitone(rt)) % 12
    except (ValueError, IndexError, mir_eval.chord.InvalidChordException):
        return "other"
    if rm == em:
        return {0: "right", 7: "fifth above", 5: "fifth below"}.get(d, "other")
    if (rm, d) in (("major", 9), ("minor", 3)):
        return "relative"
    return "parallel" if d == 0 else "other"


def weighted_key_score(ref, est):
    """mir_eval's weighted key score (1 right, 0.5 a fifth, 0.3 relative, 0.2 parallel); 0 without a key."""
    import mir_eval
    try:
        return mir_eval.key.weighted_score(key_name(ref), key_name(est))
    except (ValueError, IndexError, mir_eval.chord.InvalidChordException):
        return 0.0


def song_kind(stem, ref_labels):
    """Groups of a song: "drums" or "solo" (by its style), and "inversions" when its truth has any."""
    kinds = []
    try:
        with open(stem + ".json") as f:
            style = json.load(f).get("style", "")
        kinds.append("drums" if style in DRUM_STYLES else "solo")
    except (OSError, ValueError):
        pass
    if any("/" in l for l in ref_labels):
        kinds.append("inversions")
    return kinds


def run_analyze(analyze, audio, extra):
    result = subprocess.run([analyze, audio] + extra, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.strip().splitlines()[-1] if result.stderr.strip() else "failed")
    return json.loads(result.stdout)


def no_chord_share(audio, analyze, extra, length):
    """The share of the song's time that the recognizer calls "N" (a song without any chord)."""
    import mir_eval
    out = run_analyze(analyze, audio, extra)
    est_intervals = np.array([[c[0], c[1]] for c in out["chords"]]).reshape(-1, 2)
    est_labels = [c[2] for c in out["chords"]]
    if not len(est_labels):
        return 1.0
    est_i, est_l = mir_eval.util.adjust_intervals(est_intervals, est_labels, 0.0, length, "N", "N")
    return sum(e - s for (s, e), l in zip(est_i, est_l) if l == "N") / length


def score_song(audio, analyze, extra=()):
    import mir_eval
    stem = os.path.splitext(audio)[0]
    ref_intervals, ref_labels = read_lab(stem + ".lab")
    with open(stem + ".key") as f:
        ref_key = f.read().strip()
    length = float(ref_intervals[-1, 1]) if len(ref_intervals) else 0.0
    try:
        result = subprocess.run([analyze, audio] + list(extra), capture_output=True, text=True, timeout=600)
        if result.returncode != 0:
            raise RuntimeError(result.stderr.strip().splitlines()[-1] if result.stderr.strip() else "failed")
        out = json.loads(result.stdout)
    except (OSError, ValueError, RuntimeError, subprocess.TimeoutExpired) as e:
        return dict(song=os.path.basename(audio), length=length, error=str(e), kinds=[])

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
    scores["bass"] = bass_share(ref_i, ref_l, est_i, est_l)
    return dict(song=os.path.basename(audio), length=length, n_time=n_time, n_right=n_right,
                kinds=song_kind(stem, ref_labels), errors=root_errors(ref_i, ref_l, est_i, est_l),
                sound=song_sound(stem),
                key_right=same_key(out["key"], ref_key), key=out["key"], ref_key=ref_key,
                key_weighted=weighted_key_score(ref_key, out["key"]), key_relation=key_relation(ref_key, out["key"]),
                **{m: scores[m] for m in METRICS})


# Edges: wrong time within this many seconds of a reference chord change counts as "near a change".
EDGE_SECONDS = 0.3


def quality_of(label):
    """The quality part of a Harte label with its inversion marked: "maj", "min7", "maj/3", "5"."""
    _, _, rest = label.partition(":")
    quality, _, bass = rest.partition("/")
    quality = quality or "maj"
    if quality.startswith("("):
        quality = "5" if quality == "(1,5)" else quality
    return quality + ("/" + bass if bass else "")


def relation_of(ref_label, est_label):
    """What a wrong root was called: "N", "bass" (the reference's bass note), "4th/5th", "3rd", "other"."""
    import mir_eval
    if est_label in ("N", "X"):
        return "N"
    ref_root, _, ref_bass = mir_eval.chord.encode(ref_label)
    est_root, _, _ = mir_eval.chord.encode(est_label)
    if ref_bass and est_root == (ref_root + ref_bass) % 12:
        return "bass"
    step = (est_root - ref_root) % 12
    if step in (5, 7):
        return "4th/5th"
    if step in (3, 4, 8, 9):
        return "3rd"
    return "other"


def root_errors(ref_i, ref_l, est_i, est_l):
    """Per reference quality: [chord time, right-root time, wrong time by relation, wrong time near a change]."""
    import mir_eval
    merged, ref_m, est_m = mir_eval.util.merge_labeled_intervals(ref_i, ref_l, est_i, est_l)
    changes = np.array([s for (s, _), a, b in zip(ref_i[1:], ref_l[1:], ref_l[:-1]) if a != b])
    out = {}
    for (s, e), r, x in zip(merged, ref_m, est_m):
        if r in ("N", "X") or e <= s:
            continue
        cell = out.setdefault(quality_of(r), {"time": 0.0, "right": 0.0, "edge": 0.0, "near": 0.0})
        cell["time"] += e - s
        # The part of the stretch within EDGE_SECONDS of a reference change (windows of changes
        # closer than twice that overlap: each moment counts once).
        near, reach = 0.0, s
        for c in changes[(changes > s - EDGE_SECONDS) & (changes < e + EDGE_SECONDS)]:
            lo, hi = max(reach, c - EDGE_SECONDS), min(e, c + EDGE_SECONDS)
            if hi > lo:
                near += hi - lo
                reach = hi
        cell["near"] += near
        ref_root = mir_eval.chord.encode(r)[0]
        if x not in ("N", "X") and mir_eval.chord.encode(x)[0] == ref_root:
            cell["right"] += e - s
            continue
        relation = relation_of(r, x)
        cell[relation] = cell.get(relation, 0.0) + (e - s)
        cell["edge"] += near
    return out


def song_sound(stem):
    """The comping sound (General MIDI program) and style of a corpus song, or empty strings."""
    try:
        with open(stem + ".json") as f:
            song = json.load(f)
    except (OSError, ValueError):
        return {"comp": "", "style": ""}
    comp = [c.get("program") for c in song.get("channels", []) if c.get("role") == "comp"]
    return {"comp": ",".join(str(p) for p in comp), "style": song.get("style", "")}


RELATIONS = ["N", "bass", "4th/5th", "3rd", "other"]


def print_root_errors(rows):
    """The root errors of one column's songs: by reference quality, then by comping sound and style."""
    table = {}
    for r in rows:
        for quality, cell in r.get("errors", {}).items():
            into = table.setdefault(quality, {})
            for k, v in cell.items():
                into[k] = into.get(k, 0.0) + v
    total = sum(c["time"] for c in table.values())
    wrong = sum(c["time"] - c["right"] for c in table.values())
    if total <= 0:
        return
    print()
    print("root errors: %.1f s of %.1f s chord time wrong (%.3f); wrong time by what it was called" % (
        wrong, total, wrong / total))
    print("| quality | share of time | root right | wrong s | " + " | ".join(RELATIONS) + " | near a change |")
    print("|---" * (5 + len(RELATIONS)) + "|")
    for quality, c in sorted(table.items(), key=lambda kv: -(kv[1]["time"] - kv[1]["right"])):
        miss = c["time"] - c["right"]
        print("| %s | %.3f | %.3f | %.1f | %s | %.1f |" % (
            quality, c["time"] / total, c["right"] / c["time"], miss,
            " | ".join("%.1f" % c.get(k, 0.0) for k in RELATIONS), c["edge"]))
    print("| all | 1.000 | %.3f | %.1f | %s | %.1f |" % (
        1 - wrong / total, wrong, " | ".join("%.1f" % sum(c.get(k, 0.0) for c in table.values()) for k in RELATIONS),
        sum(c["edge"] for c in table.values())))
    near = sum(c.get("near", 0.0) for c in table.values())
    edge = sum(c["edge"] for c in table.values())
    print("within %.1f s of a reference chord change: %.3f of the chord time, %.3f of the wrong time" % (
        EDGE_SECONDS, near / total, edge / wrong if wrong > 0 else 0.0))
    for key, title in (("comp", "comping program"), ("style", "style")):
        groups = {}
        for r in rows:
            name = r.get("sound", {}).get(key, "")
            if "errors" not in r or not name:
                continue
            g = groups.setdefault(name, [0.0, 0.0, 0])
            g[0] += sum(c["time"] for c in r["errors"].values())
            g[1] += sum(c["right"] for c in r["errors"].values())
            g[2] += 1
        if groups:
            print("root by %s: " % title + ", ".join(
                "%s %.3f (%d)" % (n, g[1] / g[0], g[2]) for n, g in sorted(groups.items(), key=lambda kv: kv[1][1] / kv[1][0])
                if g[0] > 0))


def bass_note(label):
    """Pitch class of a label's sounding bass note; None for "N" and "X"."""
    import mir_eval
    root, _, bass = mir_eval.chord.encode(label)
    return None if root < 0 else (root + bass) % 12


def bass_share(ref_i, ref_l, est_i, est_l):
    """The share of the reference's chord time whose estimated bass note is the reference's."""
    import mir_eval
    merged, ref_m, est_m = mir_eval.util.merge_labeled_intervals(ref_i, ref_l, est_i, est_l)
    chord_time = right = 0.0
    for (s, e), r, x in zip(merged, ref_m, est_m):
        want = bass_note(r)
        if want is None:
            continue
        chord_time += e - s
        if bass_note(x) == want:
            right += e - s
    return right / chord_time if chord_time > 0 else 1.0


def figures_of(rows):
    """Length-weighted means over rows (failed songs count 0), N share and key accuracy."""
    scored = [r for r in rows if "error" not in r]
    total = sum(r["length"] for r in rows)
    figures = {m: (sum(r.get(m, 0.0) * r["length"] for r in rows) / total if total > 0 else float("nan"))
               for m in METRICS}
    n_time = sum(r["n_time"] for r in scored)
    figures["no_chord"] = sum(r["n_right"] for r in scored) / n_time if n_time > 0 else float("nan")
    figures["key"] = sum(1 for r in scored if r["key_right"]) / len(rows) if rows else float("nan")
    figures["key_weighted"] = sum(r["key_weighted"] for r in scored) / len(rows) if rows else float("nan")
    figures["key_relations"] = {k: sum(1 for r in scored if r["key_relation"] == k) for k in KEY_RELATIONS}
    figures["songs"] = len(rows)
    figures["minutes"] = total / 60.0
    return figures


def make_silence(folder, seconds=20.0):
    import wave
    path = os.path.join(folder, "silence.wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"\0\0" * int(seconds * 44100))
    return path, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--analyze", default=DEFAULT_ANALYZE)
    parser.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--models", default=None,
                        help="NAME=BUNDLE,... chord-model bundles compared side by side (empty BUNDLE: built-in)")
    parser.add_argument("--methods", default=None,
                        help="NAME=METHOD,... further columns: the built-in models with lyrovant-analyze "
                             "--chord-method METHOD (bass, templates)")
    parser.add_argument("--chords-only", action="store_true",
                        help="pass --chords-only (no beats or sections: faster, the same chords)")
    parser.add_argument("--groups", action="store_true", help="rows per kind of song")
    parser.add_argument("--silence", action="store_true", help="score 20 s of silence: the share called N")
    parser.add_argument("--nochord", default=None, help="folder of songs without chords: the share called N")
    parser.add_argument("--decoder", default=None,
                        help="decode with this self-transition probability a frame (lyrovant-analyze --chord-decoder)")
    parser.add_argument("--errors", action="store_true",
                        help="where the root errors lie (first column): by reference quality, sound and style")
    parser.add_argument("--json")
    args = parser.parse_args()

    songs = sorted(p for p in glob.glob(os.path.join(args.corpus, "*"))
                   if p.endswith((".wav", ".flac")) and os.path.exists(os.path.splitext(p)[0] + ".lab"))
    if not songs:
        print("no songs with .lab files in %s" % args.corpus, file=sys.stderr)
        return 1

    base = ["--chords-only"] if args.chords_only else []
    if args.decoder:
        base += ["--chord-decoder", args.decoder]
    models = [("", base)]
    if args.models or args.methods:
        models = []
        for item in (args.models or "models=").split(","):
            name, _, bundle = item.partition("=")
            models.append((name, base + (["--chord-models", os.path.abspath(bundle)] if bundle else [])))
    for item in (args.methods.split(",") if args.methods else []):
        name, _, method = item.partition("=")
        models.append((name, base + ["--chord-method", method]))

    results = {}
    for name, extra in models:
        with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
            rows = list(pool.map(lambda s: score_song(s, args.analyze, extra), songs))
        groups = {"all": figures_of(rows)}
        if args.groups:
            for kind in ("drums", "solo", "inversions"):
                chosen = [r for r in rows if kind in r.get("kinds", [])]
                if chosen:
                    groups[kind] = figures_of(chosen)
        if args.silence:
            import tempfile
            with tempfile.TemporaryDirectory(prefix="chord-eval-silence-") as tmp:
                path, seconds = make_silence(tmp)
                groups["all"]["n_on_silence"] = no_chord_share(path, args.analyze, extra, seconds)
        if args.nochord:
            quiet = sorted(p for p in glob.glob(os.path.join(args.nochord, "*")) if p.endswith((".wav", ".flac")))
            shares, total = 0.0, 0.0
            for path in quiet:
                ref, _ = read_lab(os.path.splitext(path)[0] + ".lab")
                length = float(ref[-1, 1])
                shares += no_chord_share(path, args.analyze, extra, length) * length
                total += length
            groups["all"]["n_on_nochord"] = shares / total if total > 0 else float("nan")
        results[name] = dict(groups=groups, rows=rows)

    first = results[models[0][0]]["groups"]["all"]
    print("chord recognition on %d songs (%.1f min)" % (first["songs"], first["minutes"]))
    if len(models) == 1 and not args.groups:
        figures = first
        print("| root | majmin | thirds | sevenths | mirex | segmentation | N on no-chord time | key |")
        print("|---|---|---|---|---|---|---|---|")
        print("| %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f |"
              % (figures["root"], figures["majmin"], figures["thirds"], figures["sevenths"], figures["mirex"],
                 figures["seg"], figures["no_chord"], figures["key"]))
        for key, text in (("n_on_silence", "N on silence"), ("n_on_nochord", "N on songs without chords")):
            if key in figures:
                print("%s: %.3f" % (text, figures[key]))
    else:
        names = [n for n, _ in models]
        print("| measure | " + " | ".join(names) + " |")
        print("|---" * (len(names) + 1) + "|")
        rows_out = [(m, "all", m) for m in METRICS] + [("no_chord", "all", "N on no-chord time"),
                                                        ("key", "all", "key"),
                                                        ("key_weighted", "all", "key (weighted score)")]
        for extra_key, text in (("n_on_silence", "N on silence"), ("n_on_nochord", "N on songs without chords")):
            if extra_key in first:
                rows_out.append((extra_key, "all", text))
        if args.groups:
            for kind in ("drums", "solo", "inversions"):
                if kind in results[names[0]]["groups"]:
                    g = results[names[0]]["groups"][kind]
                    for m in ("root", "majmin", "mirex"):
                        rows_out.append((m, kind, "%s, %s (%d songs)" % (m, kind, g["songs"])))
        for key, group, text in rows_out:
            cells = []
            for n in names:
                value = results[n]["groups"].get(group, {}).get(key, float("nan"))
                cells.append("%.3f" % value)
            print("| %s | %s |" % (text, " | ".join(cells)))
    relations = first["key_relations"]
    print("key: weighted score %.3f; %s" % (first["key_weighted"], ", ".join(
        "%s %d" % (k, relations[k]) for k in KEY_RELATIONS if relations[k] or k == "right")))
    if args.errors:
        print_root_errors(results[models[0][0]]["rows"])
    for name, _ in models:
        failed = [r for r in results[name]["rows"] if "error" in r]
        if failed:
            print("%sfailed on %d songs: %s" % (name + ": " if name else "", len(failed),
                                                "; ".join("%s: %s" % (r["song"], r["error"]) for r in failed)))
    if args.json:
        if len(models) == 1:
            payload = dict(figures=first, songs=results[models[0][0]]["rows"], groups=results[models[0][0]]["groups"])
        else:
            payload = {n: dict(figures=results[n]["groups"]["all"], groups=results[n]["groups"],
                               songs=results[n]["rows"]) for n, _ in models}
        with open(args.json + ".tmp", "w") as f:
            json.dump(payload, f, indent=1)
        os.replace(args.json + ".tmp", args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
