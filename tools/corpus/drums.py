"""Drum patterns per style, bar by bar. Each returns [(tick, GM drum note, velocity)]."""

KICK, SIDE, SNARE, CLAP, FLOOR, HH, PEDAL, LOW_TOM, OPEN_HH, MID_TOM, CRASH, HI_TOM, RIDE, TAMB = \
    36, 37, 38, 39, 41, 42, 44, 45, 46, 47, 49, 50, 51, 54
CLAVES, HI_WOOD = 75, 76  # sharp attacks: the click track's onsets are measured


def _v(rng, base, dyn):
    return max(1, min(127, int(base * (0.55 + 0.45 * dyn) + rng.gauss(0, 4))))


def _eighths(bar, swing):
    """(beat, fraction) of each eighth (simple) or triplet eighth (compound) in the bar."""
    out = []
    for b in range(bar.first_beat, bar.beats):
        if bar.subdivisions == 3:
            out += [(b, 0.0), (b, 1 / 3), (b, 2 / 3)]
        else:
            out += [(b, 0.0), (b, swing)]
    return out


def pattern(kind, bar, rng, dyn, swing, state):
    if kind is None:
        return []
    hits = []

    def hit(beat, frac, note, vel):
        if beat >= bar.first_beat:
            hits.append((bar.beat_tick(beat + frac), note, _v(rng, vel, dyn)))

    beats = bar.beats
    if bar.is_pickup:
        # A fill leading into the first downbeat.
        for b in range(bar.first_beat, beats):
            hit(b, 0.0, SNARE, 80 + 10 * (b - bar.first_beat))
            if kind not in ("click",):
                hit(b, 0.5 if bar.subdivisions == 2 else 1 / 3, rng.choice([SNARE, MID_TOM, LOW_TOM]), 70)
        if kind == "click":
            hits = [(bar.beat_tick(b), CLAVES, 100) for b in range(bar.first_beat, beats)]
        return hits

    if kind == "click":
        return [(bar.beat_tick(b), HI_WOOD if b == 0 else CLAVES, 118 if b == 0 else 96) for b in range(beats)]

    if bar.is_last:
        hit(0, 0.0, CRASH, 110)
        hit(0, 0.0, KICK, 110)
        return hits

    cymbal = state.get("cymbal", HH)
    if state.get("section_start"):
        hit(0, 0.0, CRASH, 105)
    compound = bar.subdivisions == 3
    backbeats = [b for b in range(beats) if b % 2 == 1] or [0]
    if beats == 3:
        backbeats = [1, 2]

    if kind in ("rock", "pop"):
        for b, f in _eighths(bar, swing):
            hit(b, f, cymbal, 85 if f == 0 else 65)
        if compound:
            hit(0, 0.0, KICK, 110)
            hit(1, 0.0, SNARE, 105)
            if rng.random() < 0.4:
                hit(0, 2 / 3, KICK, 85)
        else:
            for b in range(0, beats, 2):
                hit(b, 0.0, KICK, 110)
            for b in backbeats:
                hit(b, 0.0, SNARE if kind == "rock" or rng.random() < 0.6 else CLAP, 108)
            if kind == "pop" and beats >= 4 and state.setdefault("pop_syncopation", rng.random() < 0.6):
                hit(1, 0.5, KICK, 90)
            if kind == "rock" and beats >= 4 and rng.random() < 0.35:
                hit(2, 0.5, KICK, 88)
    elif kind == "funk":
        for b in range(beats):
            for i in range(4):
                hit(b, i / 4, HH, 90 if i == 0 else (70 if i == 2 else 50))
        hit(0, 0.0, KICK, 115)
        grid = state.setdefault("funk_kicks", [(b, i / 4) for b in range(beats) for i in range(4)
                                               if (b, i) != (0, 0) and b % 2 == 0 and rng.random() < 0.3])
        for b, f in grid:
            if b < beats:
                hit(b, f, KICK, 95)
        for b in backbeats:
            hit(b, 0.0, SNARE, 112)
        for b in range(beats):
            for i in (1, 3):
                if rng.random() < 0.15:
                    hit(b, i / 4, SNARE, 32)
    elif kind == "swing":
        for b in range(beats):
            hit(b, 0.0, RIDE, 90 if b % 2 else 75)
            if b % 2 == 1:
                hit(b, swing, RIDE, 60)
                hit(b, 0.0, PEDAL, 70)
            hit(b, 0.0, KICK, 35)
        if rng.random() < 0.4:
            hit(rng.randrange(beats), swing, SNARE, 45)
    elif kind == "waltz":
        hit(0, 0.0, KICK, 100)
        for b in range(1, beats):
            hit(b, 0.0, rng.choice([SNARE, SIDE]) if state.setdefault("waltz_snare", rng.random() < 0.5) else HH, 70)
        for b in range(beats):
            hit(b, 0.0, RIDE if cymbal == RIDE else HH, 60)
    elif kind == "ballad":
        for b, f in _eighths(bar, swing):
            hit(b, f, cymbal, 55 if f else 70)
        hit(0, 0.0, KICK, 95)
        if compound:
            hit(1, 0.0, SIDE, 85)
        elif beats >= 4:
            hit(2, 0.0, SIDE if state.setdefault("ballad_side", rng.random() < 0.5) else SNARE, 85)
            if rng.random() < 0.3:
                hit(2, 0.5, KICK, 70)
        else:
            hit(beats - 1, 0.0, SIDE, 80)

    if state.get("fill") and kind != "swing":
        b = beats - 1
        hits = [h for h in hits if h[0] < bar.beat_tick(b)]
        n = bar.subdivisions if compound else 4
        toms = [HI_TOM, MID_TOM, LOW_TOM, FLOOR]
        for i in range(n):
            hit(b, i / n, SNARE if i == 0 else toms[min(i, 3)], 90)
    return hits
