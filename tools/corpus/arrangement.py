"""Turns a song plan into channels: instruments, mix settings and notes."""

import bisect
import math

import drums
import parts
import styles

DRUM_CHANNEL = 9
BASS, COMP, LEAD, PAD = 0, 1, 2, 3


class Channel:
    def __init__(self, number, program, role):
        self.number = number
        self.program = program
        self.role = role
        self.volume = 100
        self.pan = 64
        self.reverb = 40
        self.chorus = 0
        self.notes = []  # (start, end, pitch, velocity)

    def describe(self):
        return dict(channel=self.number, role=self.role, program=self.program, volume=self.volume,
                    pan=self.pan, reverb=self.reverb, chorus=self.chorus)


def _mix(rng, ch, centered=False):
    ch.volume = rng.randint(60, 120)
    ch.pan = 64 if centered else rng.randint(20, 108)
    ch.reverb = rng.choice([0, rng.randint(10, 100)])
    ch.chorus = rng.choice([0, 0, rng.randint(10, 70)])


# The rich chord corpus: any sustaining or plucked General MIDI sound may comp (pianos,
# chromatic percussion, organs, guitars, strings, ensembles, brass, reeds, pads).
RICH_COMP_PROGRAMS = list(range(0, 8)) + [11, 12] + list(range(16, 22)) + list(range(24, 32)) + \
    list(range(40, 53)) + [56, 61, 62, 65, 68, 71] + list(range(88, 96))
# The lowest note of the comping voicings, from the low register to the top of the keyboard.
RICH_COMP_LOW = [40, 43, 46, 48, 52, 55, 57, 60, 64, 67, 72]


def arrange(plan, rng, rich=False, drums_only=False):
    """Channels of the song. `rich` (the chord corpus) draws the comping sound from any General
    MIDI sound and its register from the whole keyboard; `drums_only` keeps only the drum kit
    (material without any chord)."""
    info = styles.STYLES[plan.style]
    channels = []
    drum = bass = comp = lead = pad = None
    state = {}
    if rich:
        info = dict(info)
        if info["comp"] not in ("piano_solo", "fingerpick"):
            info["comp_programs"] = RICH_COMP_PROGRAMS
        state["comp_low"] = rng.choice(RICH_COMP_LOW)
    if drums_only:
        info = dict(info, bass=None, comp=None, lead=0.0, pad=0.0)
        for s in plan.sections:
            s.has_lead = False
            s.has_drums = True
    if info["drums"]:
        drum = Channel(DRUM_CHANNEL, rng.choice(info["kits"]), "drums")
        _mix(rng, drum, centered=True)
        if plan.style == "click":
            drum.volume, drum.reverb, drum.chorus = 120, 0, 0
        channels.append(drum)
    if info["bass"]:
        bass = Channel(BASS, rng.choice(info["bass_programs"]), "bass")
        _mix(rng, bass, centered=True)
        channels.append(bass)
    if info["comp"]:
        comp = Channel(COMP, rng.choice(info["comp_programs"]), "comp")
        _mix(rng, comp)
        channels.append(comp)
    if any(s.has_lead for s in plan.sections) or (plan.pickup_beats and not info["drums"] and not drums_only):
        lead = Channel(LEAD, rng.choice(styles.LEADS) if info["comp"] != "piano_solo" and info["comp"] != "fingerpick"
                       else (comp.program if comp else 0), "lead")
        _mix(rng, lead)
        channels.append(lead)
    if info["pad"] and rng.random() < info["pad"]:
        pad = Channel(PAD, rng.choice(styles.PADS), "pad")
        _mix(rng, pad)
        pad.volume = rng.randint(40, 85)
        channels.append(pad)

    swing = plan.swing_ratio
    cymbal_per_section = {}
    ramps = {}
    n = len(plan.bars)
    for i, bar in enumerate(plan.bars):
        s = plan.sections[bar.section]
        if s.label not in ramps:  # some sections swell or fade
            ramps[s.label] = rng.uniform(-0.3, 0.3) if rng.random() < 0.3 else 0.0
        progress = (bar.index - s.first_bar) / max(s.n_bars - 1, 1)
        dyn = min(1.0, max(0.2, s.dynamic + ramps[s.label] * progress))
        if s.label not in cymbal_per_section:
            cymbal_per_section[s.label] = drums.RIDE if rng.random() < 0.3 else drums.HH
        state["cymbal"] = cymbal_per_section[s.label]
        state["section_start"] = (not bar.is_pickup and bar.index == s.first_bar and i > 0 and rng.random() < 0.7)
        last_of_section = bar.index == s.first_bar + s.n_bars - 1
        state["fill"] = last_of_section and not bar.is_last and rng.random() < 0.5
        next_chord = plan.bars[i + 1].chords[0][1] if i + 1 < n and plan.bars[i + 1].chords else None
        if drum and (s.has_drums or bar.is_pickup):
            for t, note, vel in drums.pattern(info["drums"], bar, rng, dyn, swing, state):
                drum.notes.append((t, t + 60, note, vel))
        if bass:
            bass.notes += bass_notes(info, bar, rng, dyn, swing, state, next_chord)
        if comp:
            comp.notes += parts.comp(info["comp"], bar, rng, dyn, swing, state)
        if lead and bar.is_pickup and not info["drums"]:
            lead.notes += parts.lead(bar, plan.key, rng, dyn, swing, state)
        elif lead and s.has_lead and not bar.is_pickup:
            lead.notes += parts.lead(bar, plan.key, rng, min(1.0, dyn + 0.1), swing, state)
        if pad and not bar.is_pickup:
            pad.notes += parts.pad(bar, rng, dyn * 0.8)

    _humanize(plan, rng, channels)
    return channels


def bass_notes(info, bar, rng, dyn, swing, state, next_chord):
    return parts.bass(info["bass"], bar, rng, dyn, swing, state, next_chord)


def _clamped_velocity(v):
    return max(1, min(127, int(round(v))))


def vary_velocity_curves(channels, rng):
    """Bends each part's velocities by a curve of its own, as instruments and players answer touch
    differently: a soundfont's squared velocity curve marks the beat's accent far more than a
    synthesizer answering in proportion, so a network trained on one may hear the other's off-beats
    as beats. Two parts in three get a curve that flattens the accents (exponent 0.4-1)."""
    for ch in channels:
        if rng.random() < 1 / 3:
            continue
        exponent = rng.uniform(0.4, 1.0)
        ch.notes = [(s, e, p, _clamped_velocity(127.0 * (v / 127.0) ** exponent))
                    for s, e, p, v in ch.notes]


def vary_register_balance(channels, rng):
    """Balances each part's registers and each drum's voice differently: a thumb that picks the
    bass softly, a bright string set, a loud hi-hat. The soundfonts sound their low notes louder
    than their high ones, so a network trained on them alone takes "the loud low note" for the
    beat and hears a quiet bass under even picking as off-beats; here the low notes of two pitched
    parts in three are louder or softer than the high ones (up to 20 velocity steps an octave
    either way), and each drum of the kit gets a gain of its own."""
    for ch in channels:
        if not ch.notes:
            continue
        if ch.role == "drums":
            gains, played = {}, []
            for s, e, p, v in ch.notes:
                # One draw per hit, the first of each drum kept: the corpora made so far drew so.
                drawn = rng.uniform(0.55, 1.3)
                played.append((s, e, p, _clamped_velocity(v * gains.setdefault(p, drawn))))
            ch.notes = played
            continue
        if rng.random() < 1 / 3:
            continue
        pitches = sorted(p for _, _, p, _ in ch.notes)
        centre = pitches[len(pitches) // 2]
        per_octave = rng.uniform(-20.0, 20.0)
        ch.notes = [(s, e, p, _clamped_velocity(v + per_octave * (p - centre) / 12.0)) for s, e, p, v in ch.notes]


def _humanize(plan, rng, channels):
    """Plays the parts like a band rather than a sequencer: each player sits ahead of or behind
    the grid and drifts about that place, swings unevenly, accents and phrases with its own
    dynamics and note lengths. The annotations keep the grid (the beat the band means), so the
    network learns beats from loose playing. The click track stays exact; a few songs stay
    nearly tight, as some records are."""
    if plan.style == "click":
        return
    looseness = rng.choice([0.15, 0.5, 1.0, 1.0, 1.3])
    starts = [bar.start for bar in plan.bars]
    straight = plan.swing_ratio <= 0.5
    for ch in channels:
        drums = ch.role == "drums"
        # The drummer keeps the time the others lean against: a smaller offset.
        lo, hi = (5.0, 15.0) if drums else (5.0, 30.0)
        offset_ms = rng.uniform(lo, hi) * rng.choice([-1.0, 1.0]) * looseness
        drift_ms = rng.uniform(0.0, 12.0) * looseness
        drift_period = rng.uniform(4.0, 40.0)
        drift_phase = rng.uniform(0.0, 2 * math.pi)
        jitter_ms = rng.uniform(1.0, 8.0 if drums else 12.0) * looseness
        # Off-beat eighths pushed or laid back by a fraction of the beat: straight songs
        # get a little swing, swung ones an uneven one.
        swing_skew = (rng.uniform(0.0, 0.06) if straight else rng.uniform(-0.06, 0.06)) * looseness
        accent = rng.uniform(0.0, 25.0)
        gain = rng.uniform(0.7, 1.15)
        velocity_sd = rng.uniform(2.0, 10.0)
        legato = 1.0 if drums else rng.choice([rng.uniform(0.3, 0.7), rng.uniform(0.7, 1.0), 1.0])
        played = []
        for start, end, pitch, vel in ch.notes:
            bar = plan.bars[max(0, bisect.bisect_right(starts, start) - 1)]
            position = (start - bar.start) / bar.beat_ticks
            frac = position - math.floor(position)
            ticks_per_ms = plan.tempo.ppq * 1000.0 / plan.tempo.us_at(start)
            seconds = plan.tempo.seconds(start)
            ms = offset_ms + drift_ms * math.sin(2 * math.pi * seconds / drift_period + drift_phase)
            ms += max(-2.5 * jitter_ms, min(2.5 * jitter_ms, rng.gauss(0.0, jitter_ms)))
            d = int(round(ms * ticks_per_ms))
            on_beat = frac < 0.02 or frac > 0.98
            if bar.subdivisions == 2 and abs(frac - plan.swing_ratio) < 0.03:
                d += int(round((swing_skew + rng.gauss(0.0, 0.01 * looseness)) * bar.beat_ticks))
            v = vel * gain + rng.gauss(0.0, velocity_sd)
            if on_beat:
                v += accent * (1.0 if position < 0.02 else 0.5)
            else:
                v -= accent * 0.3
            v = _clamped_velocity(v)
            s = max(0, start + d)
            length = max(1, int(round((end - start) * legato)))
            played.append((s, s + length, pitch, v))
        ch.notes = played
