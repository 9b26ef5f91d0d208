"""Ground-truth files of one song, computed from the plan's tempo map.

.beats     "time<TAB>beat-in-bar" per beat (1 = downbeat)
.lab       "start<TAB>end<TAB>chord" (Harte syntax, "N" where no chord sounds)
.sections  "start<TAB>end<TAB>label" ("silence" before the first and after the last note)
.key       "tonic<TAB>major|minor"
"""

import json
import os

import song_plan


def beats(plan):
    out = []
    for bar in plan.bars:
        for b in range(bar.first_beat, bar.beats):
            out.append((plan.tempo.seconds(bar.beat_tick(b)), b + 1))
    return out


def _merge(spans):
    merged = []
    for start, end, label in spans:
        if end <= start:
            continue
        if merged and merged[-1][2] == label and abs(merged[-1][1] - start) < 1e-9:
            merged[-1] = (merged[-1][0], end, label)
        else:
            merged.append((start, end, label))
    return merged


def chords(plan):
    t = plan.tempo.seconds
    spans = []
    cursor = 0.0
    for bar in plan.bars:
        if not bar.chords:
            spans.append((cursor, t(bar.end), "N"))
            cursor = t(bar.end)
            continue
        for i, (tick, chord) in enumerate(bar.chords):
            end_tick = bar.chords[i + 1][0] if i + 1 < len(bar.chords) else bar.end
            if t(tick) > cursor:
                spans.append((cursor, t(tick), "N"))
            spans.append((t(tick), t(end_tick), chord.label(plan.key)))
            cursor = t(end_tick)
    spans.append((cursor, song_plan.song_seconds(plan), "N"))
    return _merge(spans)


def sections(plan):
    t = plan.tempo.seconds
    spans = [(0.0, t(plan.bars[0].start), "silence")]
    for si, s in enumerate(plan.sections):
        first = plan.bars[0] if si == 0 else plan.bars[s.first_bar]  # a pick-up opens the first section
        last = plan.bars[s.first_bar + s.n_bars - 1]
        spans.append((t(first.start), t(last.end), s.label))
    spans.append((t(plan.bars[-1].end), song_plan.song_seconds(plan), "silence"))
    return [sp for sp in spans if sp[1] > sp[0]]


def metadata(plan, channels, extra):
    meters = []
    for bar in plan.bars:
        if not meters or meters[-1]["meter"] != bar.meter:
            meters.append(dict(meter=bar.meter, bar=bar.index, time=plan.tempo.seconds(bar.start)))
    data = dict(
        style=plan.style,
        key=plan.key.label().replace("\t", " "),
        tempo_mode=plan.tempo_mode,
        base_bpm=plan.base_bpm,
        swing_ratio=plan.swing_ratio,
        pickup_beats=plan.pickup_beats,
        duration=song_plan.song_seconds(plan),
        meters=meters,
        sections=[dict(label=s.label, bars=s.n_bars, meter=s.meter, dynamic=s.dynamic, drums=s.has_drums,
                       chords_per_bar=s.chords_per_bar, ritardando=s.ritardando) for s in plan.sections],
        channels=[c.describe() for c in channels],
        tempo_changes=len(plan.tempo.changes()),
    )
    data.update(extra)
    return data


def _write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def write_all(plan, channels, stem, extra, no_chords=False):
    """`no_chords`: nothing pitched sounds (a drums-only song), the chord truth is "N" throughout."""
    _write_atomic(stem + ".beats", "".join("%.6f\t%d\n" % b for b in beats(plan)))
    spans = [(0.0, song_plan.song_seconds(plan), "N")] if no_chords else chords(plan)
    _write_atomic(stem + ".lab", "".join("%.6f\t%.6f\t%s\n" % c for c in spans))
    _write_atomic(stem + ".sections", "".join("%.6f\t%.6f\t%s\n" % s for s in sections(plan)))
    _write_atomic(stem + ".key", plan.key.label() + "\n")
    _write_atomic(stem + ".json", json.dumps(metadata(plan, channels, extra), indent=1, sort_keys=True) + "\n")
