"""The plan of one song: key, sections, bars with their meters, chords and the tempo map.

Everything random comes from one `random.Random`, so a seed gives the same song.
"""

import math

import harmony
import styles
from tempo_map import PPQ, TempoMap, us_per_quarter

TEMPO_MODES = {"steady": 45, "drift": 30, "rit": 25}
SECTION_LABELS = ("intro", "verse", "chorus", "bridge", "solo", "outro")


class Section:
    def __init__(self, label, n_bars, meter):
        self.label = label
        self.n_bars = n_bars
        self.meter = meter
        self.dynamic = 0.8
        self.progression = []
        self.chords_per_bar = 1.0
        self.has_lead = False
        self.has_drums = True
        self.ritardando = None  # (bars, final factor) or None
        self.first_bar = 0


class Bar:
    def __init__(self, index, start, meter, section, first_beat=0):
        self.index = index
        self.start = start              # tick of the first beat that sounds
        self.meter = meter
        self.numerator, self.denominator, self.beat_ticks, self.beats, self.subdivisions = styles.METERS[meter]
        self.first_beat = first_beat    # > 0 only in a pick-up bar
        self.section = section
        self.chords = []                # [(tick, Chord)]
        self.is_last = False

    @property
    def is_pickup(self):
        return self.first_beat > 0

    @property
    def length(self):
        return (self.beats - self.first_beat) * self.beat_ticks

    @property
    def end(self):
        return self.start + self.length

    def beat_tick(self, beat):
        """Tick of beat `beat` (0-based within a full bar, fractions allowed)."""
        return self.start + int(round((beat - self.first_beat) * self.beat_ticks))


class SongPlan:
    def __init__(self):
        self.style = None
        self.key = None
        self.sections = []
        self.bars = []
        self.tempo = None
        self.tempo_mode = None
        self.base_bpm = None
        self.lead_in_ticks = 0
        self.end_tick = 0
        self.pickup_beats = 0
        self.swing_ratio = 0.5


def _choose_meter(rng, style):
    return styles.weighted_choice(rng, styles.STYLES[style]["meters"])


def _form(rng, style, n_bars, bar_seconds):
    """Section labels and lengths adding up to n_bars; sections last roughly 8-25 s."""
    kind = styles.STYLES[style]["form"]
    wanted = rng.uniform(8.0, 25.0)
    unit = min((4, 8, 16), key=lambda u: abs(u * bar_seconds - wanted))
    if kind == "aaba":
        body = [("verse", unit), ("verse", unit), ("bridge", unit), ("verse", unit), ("solo", unit)]
    else:
        body = rng.choice([
            [("verse", unit), ("chorus", unit), ("verse", unit), ("chorus", unit), ("bridge", unit),
             ("chorus", unit)],
            [("verse", unit), ("verse", unit), ("chorus", unit), ("verse", unit), ("chorus", unit), ("solo", unit),
             ("chorus", unit)],
            [("verse", unit), ("chorus", unit), ("solo", unit), ("chorus", unit)],
        ])
    intro = rng.choice([0, 2, 4]) if n_bars >= 12 else 0
    outro = rng.choice([0, 2, 4]) if n_bars >= 16 else 0
    form = [("intro", intro)] if intro else []
    remaining = n_bars - intro - outro
    i = 0
    while remaining > 0:
        label, length = body[i % len(body)]
        if remaining < length + max(2, length // 2):
            length = remaining  # a short remainder joins this section
        form.append((label, length))
        remaining -= length
        i += 1
    if outro:
        form.append(("outro", outro))
    return form


def _assign_meters(rng, plan, form, main_meter):
    """Section meters and the occasional short bar; returns one meter per bar."""
    sections = []
    change = rng.random() < 0.35
    for label, n in form:
        sections.append(Section(label, n, main_meter))
    per_bar = []
    odd_section = None
    if change and len(sections) > 2:
        if main_meter == "6/8":
            odd_section = rng.choice([s for s in sections[1:]])
            odd_section.meter = "3/4"
        elif rng.random() < 0.5:
            odd_section = rng.choice([s for s in sections[1:]])
            odd_section.meter = rng.choice([m for m in ("2/4", "3/4", "4/4") if m != main_meter])
    for s in sections:
        meters = [s.meter] * s.n_bars
        # A short (or long) bar at a phrase end, as many songs have.
        if change and odd_section is None and s.n_bars >= 4 and rng.random() < 0.5 and main_meter != "6/8":
            meters[-1] = rng.choice([m for m in ("2/4", "3/4", "4/4") if m != main_meter])
        per_bar.extend(meters)
    return sections, per_bar


def _draw_progression(rng, plan, kind):
    """One progression of the style's harmony kind."""
    if kind == "jazz":
        blues = plan.key.mode == "major" and rng.random() < 0.3
        return harmony.choose_progression(rng, plan.key, jazz=not blues, blues=blues)
    if kind == "funk":
        return harmony.choose_progression(rng, plan.key, jazz=rng.random() < 0.5)
    if kind == "any":
        return harmony.choose_progression(rng, plan.key, jazz=rng.random() < 0.3)
    return harmony.choose_progression(rng, plan.key)


def _harmony(rng, plan, sections):
    style = styles.STYLES[plan.style]
    kind = style["harmony"]
    by_label = {}
    for s in sections:
        if s.label not in by_label:
            prog = _draw_progression(rng, plan, kind)
            beats = styles.METERS[s.meter][3]
            options = [1.0]
            if beats == 4 and len(prog) != 12:
                options += [2.0]
            if beats <= 3 or plan.base_bpm > 150:
                options += [0.5]
            by_label[s.label] = (prog, rng.choice(options))
        s.progression, s.chords_per_bar = by_label[s.label]


def _tempo_factor_fn(rng, mode, n_beats):
    """Tempo multiplier per beat index: steady, slow drift, or drift-free with ritardandi."""
    if mode != "drift":
        return lambda k: 1.0
    waves = []
    amount = rng.uniform(0.02, 0.07)
    for _ in range(3):
        waves.append((rng.uniform(8, 96), rng.uniform(0, 2 * math.pi), rng.uniform(0.2, 1.0)))
    norm = sum(w[2] for w in waves)
    trend = rng.uniform(-0.08, 0.08)

    def f(k):
        x = sum(a * math.sin(2 * math.pi * k / p + ph) for p, ph, a in waves) / norm
        return 1.0 + amount * x + trend * (k / max(n_beats, 1) - 0.5)

    return f


def build_plan(rng, style, target_seconds, n_bars=None, tempo_mode=None, tempo_range=None):
    plan = SongPlan()
    plan.style = style
    info = styles.STYLES[style]
    plan.key = harmony.Key(rng.randrange(12), "major" if rng.random() < 0.65 else "minor")
    main_meter = _choose_meter(rng, style)
    lo, hi = styles.COMPOUND_TEMPO if main_meter == "6/8" else info["tempo"]
    if tempo_range:
        # Even on the log scale, as half and double are: drawn evenly in BPM, a 50-300 range puts
        # nearly half its songs above 200. One draw either way, so no other choice moves.
        plan.base_bpm = math.exp(rng.uniform(math.log(tempo_range[0]), math.log(tempo_range[1])))
    else:
        plan.base_bpm = rng.uniform(lo, hi)
    plan.tempo_mode = tempo_mode or styles.weighted_choice(rng, TEMPO_MODES)
    if info.get("swing"):
        plan.swing_ratio = rng.uniform(0.58, 0.7)
    num, den, bt, beats, sub = styles.METERS[main_meter]
    bar_seconds = beats * 60.0 / plan.base_bpm
    lead_in = rng.uniform(0.05, 1.5)
    tail = rng.uniform(1.0, 3.0)
    if n_bars is None:
        n_bars = max(4, int(round((target_seconds - lead_in - tail) / bar_seconds)))
    form = _form(rng, style, n_bars, bar_seconds)
    sections, bar_meters = _assign_meters(rng, plan, form, main_meter)
    _harmony(rng, plan, sections)
    for s in sections:
        s.dynamic = rng.uniform(0.45, 1.0) if s.label not in ("intro", "outro") else rng.uniform(0.4, 0.8)
        if s.label == "chorus":
            s.dynamic = min(1.0, s.dynamic + 0.15)
        s.has_lead = rng.random() < info["lead"] and s.label not in ("intro",)
        # Intros and bridges often leave the drums out; the beat goes on without them.
        if style != "click":
            s.has_drums = not ((s.label == "intro" and rng.random() < 0.4) or
                               (s.label == "bridge" and rng.random() < 0.25))
    plan.sections = sections

    # Pick-up: the last beats of a bar before the first downbeat.
    first_meter = bar_meters[0]
    first_beats = styles.METERS[first_meter][3]
    plan.pickup_beats = rng.randint(1, first_beats - 1) if first_beats > 1 and rng.random() < 0.3 else 0

    # Bars with their ticks.
    tick_rate0 = plan.base_bpm * bt / 60.0  # ticks per second at the base tempo
    plan.lead_in_ticks = int(round(lead_in * tick_rate0))
    tick = plan.lead_in_ticks
    bars = []
    if plan.pickup_beats:
        bar = Bar(0, tick, first_meter, 0, first_beat=first_beats - plan.pickup_beats)
        bars.append(bar)
        tick = bar.end
    bar_index = 0
    for si, s in enumerate(sections):
        s.first_bar = len(bars)
        for _ in range(s.n_bars):
            bar = Bar(len(bars), tick, bar_meters[bar_index], si)
            bars.append(bar)
            tick = bar.end
            bar_index += 1
    bars[-1].is_last = True
    plan.bars = bars

    # Ritardandi: at some section ends (then a tempo) and at the end of the song.
    if plan.tempo_mode == "rit":
        for s in sections[:-1]:
            if rng.random() < 0.4:
                s.ritardando = (rng.randint(1, 2), rng.uniform(0.8, 0.92))
        sections[-1].ritardando = (rng.randint(2, 4), rng.uniform(0.65, 0.85))
    elif plan.tempo_mode == "drift" and rng.random() < 0.3:
        sections[-1].ritardando = (rng.randint(1, 3), rng.uniform(0.75, 0.92))

    _place_chords(plan)
    _build_tempo(rng, plan, tick_rate0, bt, tail)
    return plan


def _place_chords(plan):
    """Each bar's chords from its section's progression; the song ends on the tonic."""
    bars, sections = plan.bars, plan.sections
    for bar in bars:
        if bar.is_pickup:
            continue
        s = sections[bar.section]
        k = bar.index - s.first_bar
        prog = s.progression
        if s.chords_per_bar == 2.0:
            # The second chord on beat 3, or on beat 2 of a two-beat bar: beat 3 would be the
            # next bar's downbeat, where the parts would still play this bar's second chord.
            bar.chords = [(bar.start, prog[(2 * k) % len(prog)]),
                          (bar.beat_tick(2 if bar.beats > 2 else 1), prog[(2 * k + 1) % len(prog)])]
        elif s.chords_per_bar == 0.5:
            bar.chords = [(bar.start, prog[(k // 2) % len(prog)])]
        else:
            bar.chords = [(bar.start, prog[k % len(prog)])]
    # End on the tonic.
    tonic = harmony.Chord(plan.key.tonic, "maj" if plan.key.mode == "major" else "min")
    bars[-1].chords = [(bars[-1].start, tonic)]


def _chord_set(progression):
    return frozenset((c.root, c.quality) for c in progression)


def _is_new_chord_set(progression, taken):
    """Neither the same chords as a set in `taken`, nor a part or a superset of one."""
    chord_set = _chord_set(progression)
    return not any(chord_set <= t or t <= chord_set for t in taken)


def distinguish_kinds(rng, plan):
    """The "song" section form: every kind of section sounds like itself, as in a song. Each
    kind gets chords no other kind plays (earlier plans could give verse and chorus the same
    progression, or one rotated), and its own texture: the lead, the drums and the dynamic are
    chosen once per kind instead of once per section (earlier plans could give two verses
    different parts and a verse and a chorus the same). Draws only from `rng`, so the rest of
    the song is the plan's."""
    info = styles.STYLES[plan.style]
    kind = info["harmony"]
    taken = []
    chords = {}
    for s in plan.sections:
        if s.label in chords:
            continue
        prog = s.progression
        for _ in range(40):
            if _is_new_chord_set(prog, taken):
                break
            prog = _draw_progression(rng, plan, kind)
        # The style's progressions are used up: the same shape a fourth higher (and higher), as
        # a bridge that leaves the key.
        for _ in range(11):
            if _is_new_chord_set(prog, taken):
                break
            prog = [harmony.Chord(c.root + 5, c.quality, c.bass_interval) for c in prog]
        taken.append(_chord_set(prog))
        chords[s.label] = prog
    texture = {}
    for s in plan.sections:
        if s.label not in texture:
            lead = s.label == "solo" or (rng.random() < info["lead"] and s.label != "intro")
            drums = plan.style == "click" or not ((s.label == "intro" and rng.random() < 0.5) or
                                                  (s.label == "bridge" and rng.random() < 0.4))
            dynamic = rng.uniform(0.45, 0.75) if s.label in ("intro", "outro", "verse") else rng.uniform(0.7, 1.0)
            texture[s.label] = (lead, drums, dynamic)
        s.progression = chords[s.label]
        if len(s.progression) == 12 and s.chords_per_bar == 2.0:
            s.chords_per_bar = 1.0  # a blues chorus: one chord a bar
        lead, drums, dynamic = texture[s.label]
        s.has_lead, s.has_drums = lead, drums
        s.dynamic = min(1.0, max(0.2, dynamic + rng.uniform(-0.05, 0.05)))
    _place_chords(plan)


def _build_tempo(rng, plan, tick_rate0, main_bt, tail_seconds):
    n_beats = sum(b.beats - b.first_beat for b in plan.bars)
    drift = _tempo_factor_fn(rng, plan.tempo_mode, n_beats)
    tempo = TempoMap(PPQ)
    k = 0
    first = True
    for bar in plan.bars:
        s = plan.sections[bar.section]
        for beat in range(bar.first_beat, bar.beats):
            factor = drift(k)
            if s.ritardando and bar.index >= s.first_bar + s.n_bars - s.ritardando[0]:
                rit_bars, final = s.ritardando
                start = plan.bars[s.first_bar + s.n_bars - rit_bars].start
                end = plan.bars[s.first_bar + s.n_bars - 1].end
                pos = (bar.beat_tick(beat) - start) / max(end - start, 1)
                factor *= 1.0 + (final - 1.0) * pos
            bpm = tick_rate0 * factor * 60.0 / bar.beat_ticks
            bpm = min(max(bpm, styles.MIN_BPM), styles.MAX_BPM)
            us = us_per_quarter(bpm, bar.beat_ticks)
            tempo.set_tempo(0 if first else bar.beat_tick(beat), us)
            first = False
            k += 1
    plan.tempo = tempo
    last = plan.bars[-1].end
    plan.end_tick = last + tempo.ticks_for_seconds(last, tail_seconds)


def song_seconds(plan):
    return plan.tempo.seconds(plan.end_tick)
