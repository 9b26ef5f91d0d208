"""Pitched parts bar by bar: bass lines, chord comping, a lead line and pads.

Each function returns notes [(start tick, end tick, pitch, velocity)].
"""

from harmony import QUALITIES


def _v(rng, base, dyn):
    return max(1, min(127, int(base * (0.5 + 0.5 * dyn) + rng.gauss(0, 5))))


def _nearest(pc, around):
    """The pitch of pitch class `pc` nearest to `around`."""
    p = around - ((around - pc) % 12)
    return p + 12 if around - p > 6 else p


def voice(chord, low, rng, spread=False, drop_bass=False):
    """A voicing of the chord's pitch classes starting at or above `low`."""
    pcs = chord.pitch_classes
    if drop_bass and len(pcs) > 3:
        pcs = pcs[1:]
    start = rng.randrange(len(pcs))
    order = pcs[start:] + pcs[:start]
    pitches = []
    p = low - 1
    for pc in order:
        p = p + 1 + ((pc - (p + 1)) % 12)
        pitches.append(p)
        if spread:
            p += rng.choice([0, 0, 5])
    if rng.random() < 0.3:
        pitches.append(pitches[0] + 12)
    return pitches


def chord_at(bar, tick):
    current = None
    for t, c in bar.chords:
        if t <= tick:
            current = c
    return current if current is not None else (bar.chords[0][1] if bar.chords else None)


def _spans(bar):
    """(start, end, chord) for each chord of the bar."""
    out = []
    for i, (t, c) in enumerate(bar.chords):
        end = bar.chords[i + 1][0] if i + 1 < len(bar.chords) else bar.end
        out.append((t, end, c))
    return out


def bass(kind, bar, rng, dyn, swing, state, next_chord):
    if kind is None or not bar.chords:
        return []
    notes = []
    bt = bar.beat_ticks
    low = state.setdefault("bass_low", rng.choice([28, 31, 33, 36]))
    if bar.is_last:
        c = bar.chords[0][1]
        return [(bar.start, bar.end, _nearest(c.bass, low + 6), _v(rng, 100, dyn))]
    for start, end, c in _spans(bar):
        root = _nearest(c.bass, low + 6)
        fifth = root + next((i for i in (7, 6, 8) if i in QUALITIES[c.quality]), 7)
        if kind == "eighths":
            step = bt // bar.subdivisions
            for t in range(start, end, step):
                notes.append((t, t + step - 10, root, _v(rng, 95 if (t - bar.start) % bt == 0 else 80, dyn)))
        elif kind == "pop":
            positions = [0.0, 1.5, 2.0, 3.0] if bar.beats == 4 else [b for b in range(bar.beats)]
            for pos in positions:
                t = bar.beat_tick(pos)
                if start <= t < end:
                    pitch = root if pos != 3.0 else rng.choice([root, fifth, root + 12])
                    notes.append((t, t + int(bt * 0.9), pitch, _v(rng, 95, dyn)))
        elif kind == "walking":
            tones = [p for p in range(root, root + 13) if p % 12 in c.pitch_classes]
            beats = [b for b in range(bar.beats) if start <= bar.beat_tick(b) < end]
            for i, b in enumerate(beats):
                t = bar.beat_tick(b)
                if i == 0:
                    pitch = root
                elif i == len(beats) - 1 and next_chord is not None:
                    target = _nearest(next_chord.bass, root)
                    pitch = target + rng.choice([-1, 1, -2])
                else:
                    pitch = rng.choice(tones)
                notes.append((t, t + int(bt * 0.95), pitch, _v(rng, 90, dyn)))
        elif kind == "waltz":
            # The chord's bass on the downbeat (it is what the label names), sometimes the fifth below later.
            notes.append((start, start + bt, root, _v(rng, 100, dyn)))
            t = bar.beat_tick(2) if bar.beats >= 3 else end
            if state.setdefault("waltz_fifth", rng.random() < 0.5) and start < t < end:
                notes.append((t, t + bt, fifth - 12, _v(rng, 80, dyn)))
        elif kind == "long":
            notes.append((start, end - 10, root, _v(rng, 85, dyn)))
            if rng.random() < 0.3 and end - start >= 3 * bt:
                t = start + (end - start) // 2
                notes[-1] = (start, t - 10, root, notes[-1][3])
                notes.append((t, end - 10, fifth, _v(rng, 80, dyn)))
        elif kind == "funk":
            grid = state.setdefault("funk_bass", [i for i in range(16) if i == 0 or rng.random() < 0.4])
            sixteenth = bt // 4
            # Each chord change is struck on its bass note: it is what the chord label names.
            for i in sorted(set(grid) | {(start - bar.start) // sixteenth}):
                t = bar.start + i * sixteenth
                if start <= t < end and t < bar.end:
                    pitch = root + (12 if t != start and rng.random() < 0.25 else 0)
                    notes.append((t, t + int(sixteenth * 0.8), pitch, _v(rng, 105 if i == 0 else 88, dyn)))
    return notes


def comp(kind, bar, rng, dyn, swing, state):
    if kind is None or not bar.chords:
        return []
    notes = []
    bt = bar.beat_ticks
    low = state.setdefault("comp_low", rng.choice([52, 55, 57, 60]))
    if bar.is_last:
        c = bar.chords[0][1]
        for p in voice(c, low, rng):
            notes.append((bar.start, bar.end, p, _v(rng, 90, dyn)))
        if kind in ("piano_solo", "fingerpick"):
            notes.append((bar.start, bar.end, _nearest(c.bass, 40), _v(rng, 90, dyn)))
        return notes

    def chord_notes(t, dur, c, vel, strum=0):
        for i, p in enumerate(voice(c, low, rng)):
            notes.append((t + i * strum, t + dur, p, _v(rng, vel, dyn)))

    for start, end, c in _spans(bar):
        if kind == "strum":
            step = bt // bar.subdivisions if state.setdefault("strum_eighths", rng.random() < 0.5) else bt
            for t in range(start, end, step):
                chord_notes(t, step - 15, c, 95 if (t - bar.start) % bt == 0 else 75, strum=rng.choice([0, 6, 12]))
        elif kind == "block":
            if state.setdefault("block_whole", rng.random() < 0.4):
                chord_notes(start, end - start - 10, c, 80)
            else:
                for b in range(bar.beats):
                    t = bar.beat_tick(b)
                    if start <= t < end:
                        chord_notes(t, int(bt * 0.9), c, 85 if b == 0 else 70)
        elif kind == "charleston":
            for pos in ([0.0, 1 + swing] if bar.beats >= 4 else [0.0]):
                t = bar.beat_tick(pos)
                if start <= t < end:
                    chord_notes(t, int(bt * 0.6), c, 75)
            if rng.random() < 0.5 and bar.beats >= 4:
                t = bar.beat_tick(3 + swing)
                if start <= t < end:
                    chord_notes(t, int(bt * 0.4), c, 65)
        elif kind == "oompah":
            for b in range(1, bar.beats):
                t = bar.beat_tick(b)
                if start <= t < end:
                    chord_notes(t, int(bt * 0.7), c, 70)
        elif kind == "arpeggio":
            pitches = voice(c, low - 5, rng, spread=True)
            step = bt // bar.subdivisions
            for i, t in enumerate(range(start, end, step)):
                p = pitches[i % len(pitches)]
                notes.append((t, t + step * 2, p, _v(rng, 80 if (t - bar.start) % bt == 0 else 65, dyn)))
        elif kind == "stabs":
            grid = state.setdefault("stabs", [i for i in range(16) if i % 4 != 0 and rng.random() < 0.35] or [2])
            sixteenth = bt // 4
            for i in grid:
                t = bar.start + i * sixteenth
                if start <= t < end and t < bar.end:
                    chord_notes(t, int(sixteenth * 0.7), c, 90)
        elif kind == "piano_solo":
            lh = _nearest(c.bass, 43)
            style = state.setdefault("piano_kind", rng.choice(["block", "arp", "stride"]))
            notes.append((start, end - 10, lh, _v(rng, 85, dyn)))
            if style == "block":
                for b in range(bar.beats):
                    t = bar.beat_tick(b)
                    if start <= t < end:
                        chord_notes(t, int(bt * 0.85), c, 80 if b == 0 else 65)
            elif style == "arp":
                pitches = voice(c, low, rng, spread=True)
                step = bt // bar.subdivisions
                for i, t in enumerate(range(start, end, step)):
                    notes.append((t, t + step, pitches[i % len(pitches)],
                                  _v(rng, 78 if (t - bar.start) % bt == 0 else 62, dyn)))
            else:
                for b in range(bar.beats):
                    t = bar.beat_tick(b)
                    if start <= t < end and b % 2 == 1:
                        chord_notes(t, int(bt * 0.6), c, 70)
                    elif start <= t < end and b > 0:
                        notes.append((t, t + int(bt * 0.8), lh + 7, _v(rng, 78, dyn)))
        elif kind == "fingerpick":
            bass_p = _nearest(c.bass, 45)
            pitches = voice(c, 55, rng)
            step = bt // bar.subdivisions
            for i, t in enumerate(range(start, end, step)):
                if (t - bar.start) % bt == 0:
                    b = (t - bar.start) // bt
                    p = bass_p if b % 2 == 0 else bass_p + 7
                    notes.append((t, t + bt, p, _v(rng, 85, dyn)))
                else:
                    notes.append((t, t + step * 2, pitches[i % len(pitches)], _v(rng, 65, dyn)))
    return notes


def pad(bar, rng, dyn):
    notes = []
    for start, end, c in _spans(bar):
        for p in voice(c, 60, rng):
            notes.append((start, end - 5, p, _v(rng, 55, dyn)))
    return notes


def lead(bar, key, rng, dyn, swing, state):
    """A simple line: scale steps, chord tones on beats, rests now and then."""
    scale = key.scale()
    pitch = state.setdefault("lead_pitch", 72)
    notes = []
    bt = bar.beat_ticks
    for b in range(bar.first_beat, bar.beats if not bar.is_last else 1):
        t0 = bar.beat_tick(b)
        c = chord_at(bar, t0)
        if bar.subdivisions == 3:
            cells = [[(0, 1)], [(0, 2 / 3), (2 / 3, 1 / 3)], [(0, 1 / 3), (1 / 3, 1 / 3), (2 / 3, 1 / 3)], []]
        else:
            cells = [[(0, 1)], [(0, swing), (swing, 1 - swing)], [(0, 0.75), (0.75, 0.25)], []]
        cell = rng.choice(cells) if not bar.is_last else [(0, bar.beats)]
        for frac, length in cell:
            step = rng.choice([-2, -1, -1, 0, 1, 1, 2])
            candidates = sorted({p for p in range(55, 88) if p % 12 in scale})
            i = min(range(len(candidates)), key=lambda j: abs(candidates[j] - pitch))
            i = max(0, min(len(candidates) - 1, i + step))
            pitch = candidates[i]
            if frac == 0 and c is not None and pitch % 12 not in c.pitch_classes:
                pitch = min((p for p in range(pitch - 4, pitch + 5) if p % 12 in c.pitch_classes),
                            key=lambda p: abs(p - pitch), default=pitch)
            if pitch < 60 or pitch > 84:
                pitch = 72
            t = t0 + int(round(frac * bt))
            notes.append((t, t + int(length * bt * 0.92), pitch, _v(rng, 95 if frac == 0 else 80, dyn)))
    state["lead_pitch"] = pitch
    return notes
