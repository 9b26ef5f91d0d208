"""One song's figures from the program's answer (lyrovant-analyze's JSON) or a peer's, against
the truth files of the corpus layout (tools/corpus/annotations.py, tools/realdev/truth_files.py).
The measures are the training tools' own (tools/training/evaluate_*.py), imported, not restated."""

import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "training"))
from evaluate_bars import downbeat_f, meter_right, read_downbeats  # noqa: E402
from evaluate_beats import parse_times, score as beat_score  # noqa: E402
from evaluate_beats import tempo_relation  # noqa: E402
from evaluate_chords import key_relation, read_lab, weighted_key_score  # noqa: E402
from evaluate_sections import as_intervals, join_silence, read_truth, score as section_score  # noqa: E402

# Tempo right "up to the metrical level": Acc2 counts these besides the tempo itself.
ACC2_RELATIONS = ("found", "double", "half", "triple", "third")


def group_of_info(info):
    """"band set", "other recordings" (real songs by source) or "all" (a generated corpus), from a
    song's .json truth."""
    if "kind" not in info:
        return "all"
    return "band set" if info.get("source", "").startswith("band set") else "other recordings"


class Truth:
    """The truth files beside an audio file; a missing file is a figure not scored."""

    def __init__(self, audio):
        stem = os.path.splitext(audio)[0]
        self.stem = stem
        with open(stem + ".json", encoding="utf-8") as f:
            self.info = json.load(f)
        self.beats = self._beats(stem + ".beats")
        self.downbeats = read_downbeats(stem + ".beats") if self.beats is not None else np.zeros(0)
        self.meter = (self.info.get("meters") or [{}])[0].get("meter")
        self.lab = read_lab(stem + ".lab") if os.path.exists(stem + ".lab") else None
        self.key = self._text(stem + ".key")
        self.sections = read_truth(stem + ".sections") if os.path.exists(stem + ".sections") else None

    @staticmethod
    def _beats(path):
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return parse_times(f.read())

    @staticmethod
    def _text(path):
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read().strip() or None

    def group(self):
        return group_of_info(self.info)


def tempo_figures(truth, beats):
    """{"acc1", "acc2", "relation", "ref_bpm", "est_bpm"} from estimated beat times; the reference
    is the annotated beats' tempo, or the .json's "tempo" where only that is known."""
    if truth.beats is not None:
        s = beat_score(truth.beats, np.asarray(beats, dtype=np.float64))
        ref, est, relation = s["ref_bpm"], s["est_bpm"], s["tempo_relation"]
    elif truth.info.get("tempo"):
        ref = float(truth.info["tempo"])
        est = 60.0 / float(np.median(np.diff(beats))) if len(beats) > 1 else 0.0
        relation = tempo_relation(ref, est)
    else:
        return None
    return dict(acc1=relation == "found", acc2=relation in ACC2_RELATIONS, relation=relation,
                ref_bpm=round(ref, 2), est_bpm=round(est, 2))


def beat_figures(truth, beats):
    if truth.beats is None:
        return None
    s = beat_score(truth.beats, np.asarray(beats, dtype=np.float64))
    return dict(F=s["F"], CMLt=s["CMLt"], AMLt=s["AMLt"])


def felt_beats(result):
    """The beats a listener counts in the program's answer: in a meter of eighths (x/8) the grid's
    beats are the eighths, and from the downbeats every third one is the beat of a compound meter
    (6/8, 9/8, 12/8), every second one of a simple one (8/8: a 4/4 bar counted in eighths); else all."""
    beats = result.get("beats") or []
    signatures = result.get("time_signatures") or []
    meter = str(signatures[0][1]) if signatures else ""
    if not meter.endswith("/8") or not result.get("downbeats"):
        return beats
    step = 3 if int(meter.split("/")[0]) % 3 == 0 else 2
    first = min(range(len(beats)), key=lambda i: abs(beats[i] - result["downbeats"][0]))
    return beats[first % step::step]


def program_figures(truth, result):
    """Every figure the truth allows from lyrovant-analyze's answer."""
    beats = felt_beats(result)
    out = dict(tempo=tempo_figures(truth, beats), beats=beat_figures(truth, beats))
    if truth.beats is not None and len(truth.downbeats):
        signatures = result.get("time_signatures") or []
        found = signatures[0][1] if signatures else None
        out["bars"] = dict(F=downbeat_f(truth.downbeats, result.get("downbeats") or []),
                           meter_right=bool(truth.meter) and meter_right(truth.meter, found),
                           meter=truth.meter, found=found)
    if truth.key:
        out["key"] = key_figures(truth.key, result.get("key") or "")
    if truth.lab is not None:
        out["chords"] = chord_figures(truth.lab, result.get("chords") or [])
    if truth.sections is not None:
        figures = section_score(join_silence(truth.sections), as_intervals(result.get("sections") or []))
        out["sections"] = dict(f05=figures["f05"], f3=figures["f3"])
    return out


def peer_figures(truth, answer):
    out = dict(tempo=tempo_figures(truth, answer.get("beats") or []),
               beats=beat_figures(truth, answer.get("beats") or []))
    if truth.key and answer.get("key"):
        out["key"] = key_figures(truth.key, answer["key"])
    return out


def key_figures(ref, est):
    return dict(weighted=weighted_key_score(ref, est), relation=key_relation(ref, est), ref=ref, est=est)


def chord_figures(lab, rows):
    """Weighted recall of root, majmin and mirex over the song, with its length as the weight."""
    import mir_eval
    ref_intervals, ref_labels = lab
    # The chord lane may start with the bar grid, before the recording does.
    rows = [(max(0.0, float(c[0])), float(c[1]), c[2]) for c in rows if float(c[1]) > max(0.0, float(c[0]))]
    est_intervals = np.array([[c[0], c[1]] for c in rows], dtype=np.float64).reshape(-1, 2)
    length = float(ref_intervals[-1, 1] - ref_intervals[0, 0]) if len(ref_intervals) else 0.0
    if not rows or not length:
        return dict(root=0.0, majmin=0.0, mirex=0.0, length=length)
    scores = mir_eval.chord.evaluate(ref_intervals, ref_labels, est_intervals, [c[2] for c in rows])
    return dict(root=scores["root"], majmin=scores["majmin"], mirex=scores["mirex"], length=length)
