"""Writes a song plan and its channels as a type-1 MIDI file with mido."""

import mido

from tempo_map import PPQ


def _clean(notes):
    """Sort notes and cut overlaps of the same pitch so no note-off ends a later note."""
    by_pitch = {}
    for n in sorted(notes):
        by_pitch.setdefault(n[2], []).append(list(n))
    out = []
    for pitch, ns in by_pitch.items():
        for i, n in enumerate(ns):
            if i + 1 < len(ns):
                n[1] = min(n[1], ns[i + 1][0])
            if n[1] > n[0]:
                out.append(tuple(n))
    return sorted(out)


def _to_track(events, end_tick):
    """events: [(tick, order, message)] -> MidiTrack with delta times."""
    track = mido.MidiTrack()
    last = 0
    for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(msg.copy(time=tick - last))
        last = tick
    track.append(mido.MetaMessage("end_of_track", time=max(0, end_tick - last)))
    return track


def build_midi(plan, channels, tuning_cents=0.0):
    """`tuning_cents` detunes every pitched channel by a pitch bend at the start (General MIDI's
    default bend range is +-2 semitones)."""
    mid = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = [(tick, 1, mido.MetaMessage("set_tempo", tempo=us)) for tick, us in plan.tempo.changes()]
    meter = None
    for bar in plan.bars:
        if bar.meter != meter:
            meter = bar.meter
            tick = 0 if bar.index == 0 else bar.start
            conductor.append((tick, 0, mido.MetaMessage(
                "time_signature", numerator=bar.numerator, denominator=bar.denominator,
                clocks_per_click=36 if bar.denominator == 8 else 24, notated_32nd_notes_per_beat=8)))
    conductor.append((0, 0, mido.MetaMessage("key_signature", key=_key_signature(plan.key))))
    mid.tracks.append(_to_track(conductor, plan.end_tick))
    for ch in channels:
        c = ch.number
        events = [
            (0, 0, mido.Message("program_change", channel=c, program=ch.program)),
            (0, 1, mido.Message("control_change", channel=c, control=7, value=ch.volume)),
            (0, 1, mido.Message("control_change", channel=c, control=10, value=ch.pan)),
            (0, 1, mido.Message("control_change", channel=c, control=91, value=ch.reverb)),
            (0, 1, mido.Message("control_change", channel=c, control=93, value=ch.chorus)),
        ]
        if tuning_cents and ch.role != "drums":
            bend = max(-8192, min(8191, int(round(tuning_cents / 200.0 * 8192))))
            events.append((0, 1, mido.Message("pitchwheel", channel=c, pitch=bend)))
        for start, end, pitch, vel in _clean(ch.notes):
            if end > plan.end_tick:
                end = plan.end_tick
            if start >= end:
                continue
            events.append((start, 3, mido.Message("note_on", channel=c, note=pitch, velocity=vel)))
            events.append((end, 2, mido.Message("note_off", channel=c, note=pitch, velocity=0)))
        mid.tracks.append(_to_track(events, plan.end_tick))
    return mid


def _key_signature(key):
    name = key.name(key.tonic)
    return name + ("m" if key.mode == "minor" else "")
