"""Turns a song plan into channels: instruments, mix settings and notes."""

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


def arrange(plan, rng):
    info = styles.STYLES[plan.style]
    channels = []
    drum = bass = comp = lead = pad = None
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
    if any(s.has_lead for s in plan.sections) or (plan.pickup_beats and not info["drums"]):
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
    state = {}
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


def _humanize(plan, rng, channels):
    """Small timing and velocity jitter; the click track stays exact."""
    if plan.style == "click":
        return
    ms = rng.choice([0.0, 0.0, 3.0, 6.0, 10.0])
    if ms == 0.0:
        return
    for ch in channels:
        sd_ms = ms / 2 if ch.role == "drums" else ms
        jittered = []
        for start, end, pitch, vel in ch.notes:
            ticks_per_ms = plan.tempo.ppq * 1000.0 / plan.tempo.us_at(start)
            d = int(round(rng.gauss(0, sd_ms) * ticks_per_ms))
            d = max(-int(2 * sd_ms * ticks_per_ms), min(int(2 * sd_ms * ticks_per_ms), d))
            s = max(0, start + d)
            jittered.append((s, max(s + 1, end + d), pitch, vel))
        ch.notes = jittered
