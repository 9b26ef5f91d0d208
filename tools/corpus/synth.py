"""The generator's own small synthesizer: FM voices per General MIDI family and a drum kit
made of swept sines and shaped noise. It renders a held-out engine, sounds no soundfont or
patch set has, so an evaluation can check that the beat network did not learn its sounds.

render() reads the MIDI file the other renderers read (tempo map, programs, volume, pan)
with mido; every random choice (detuning, brightness, kit tuning) comes from the song's rng.
"""

import math
import wave

import mido
import numpy as np

DRUM_CHANNEL = 9
MAX_NOTE_SECONDS = 4.0

# family -> (modulator ratio, index at the attack, index decay 1/s, amplitude decay 1/s,
#            attack s, release s, sustained)
FAMILIES = {
    "piano": (1.0, 3.0, 6.0, 1.6, 0.002, 0.08, False),
    "bell": (3.5, 4.0, 3.0, 1.2, 0.001, 0.3, False),
    "organ": (1.0, 1.2, 0.0, 0.0, 0.01, 0.04, True),
    "guitar": (1.0, 4.0, 10.0, 2.2, 0.001, 0.06, False),
    "bass": (1.0, 2.0, 8.0, 1.5, 0.003, 0.05, False),
    "strings": (1.0, 1.8, 0.0, 0.0, 0.12, 0.25, True),
    "brass": (1.0, 2.5, 1.5, 0.0, 0.03, 0.08, True),
    "reed": (2.0, 1.5, 0.5, 0.0, 0.02, 0.06, True),
    "lead": (1.0, 2.2, 0.0, 0.0, 0.01, 0.05, True),
    "pad": (0.5, 1.0, 0.0, 0.0, 0.25, 0.5, True),
}


def family_of(program):
    if program < 8:
        return "piano"
    if program < 16:
        return "bell"
    if program < 24:
        return "organ"
    if program < 32:
        return "guitar"
    if program < 40:
        return "bass"
    if program < 56:
        return "strings"
    if program < 64:
        return "brass"
    if program < 80:
        return "reed"
    if program < 88:
        return "lead"
    return "pad"


def read_notes(midi_path):
    """[(start s, end s, channel, pitch, velocity, program, volume 0-1, pan 0-1)] from the file."""
    midi = mido.MidiFile(midi_path)
    now = 0.0
    program = [0] * 16
    volume = [100 / 127.0] * 16
    pan = [0.5] * 16
    held = {}
    notes = []
    for msg in midi:  # merged tracks, times in seconds through the file's tempo map
        now += msg.time
        if msg.type == "program_change":
            program[msg.channel] = msg.program
        elif msg.type == "control_change" and msg.control == 7:
            volume[msg.channel] = msg.value / 127.0
        elif msg.type == "control_change" and msg.control == 10:
            pan[msg.channel] = msg.value / 127.0
        elif msg.type == "note_on" and msg.velocity > 0:
            held.setdefault((msg.channel, msg.note), []).append((now, msg.velocity))
        elif msg.type in ("note_off", "note_on"):
            started = held.get((msg.channel, msg.note))
            if started:
                start, velocity = started.pop(0)
                c = msg.channel
                notes.append((start, now, c, msg.note, velocity, program[c], volume[c], pan[c]))
    return sorted(notes)


def _fm_voice(freq, seconds, velocity, family, rate, brightness, detune):
    ratio, index0, index_decay, amp_decay, attack, release, sustained = FAMILIES[family]
    hold = seconds if sustained else min(seconds, MAX_NOTE_SECONDS)
    n = int((hold + release) * rate)
    if n <= 0:
        return np.zeros(0)
    t = np.arange(n) / rate
    index = index0 * brightness * (0.6 + 0.4 * velocity) * np.exp(-index_decay * t)
    f = freq * detune
    y = np.sin(2 * np.pi * f * t + index * np.sin(2 * np.pi * f * ratio * t))
    env = np.exp(-amp_decay * t) if amp_decay else np.ones(n)
    env *= np.minimum(1.0, t / attack)
    release_start = int(hold * rate)
    if release_start < n:
        env[release_start:] *= np.linspace(1.0, 0.0, n - release_start)
    return y * env * velocity


def _noise(gen, n):
    return gen.standard_normal(n)


def _highpassed(x):
    return np.diff(x, prepend=0.0)


def _drum(note, velocity, rate, gen, kit):
    """One drum hit; the GM drum note picks the sound."""
    def env(seconds, decay):
        t = np.arange(int(seconds * rate)) / rate
        return t, np.exp(-t / decay)

    if note in (35, 36):  # kick
        t, e = env(0.5, 0.12 * kit["decay"])
        f = kit["kick"] * (1 + 2.0 * np.exp(-t / 0.03))
        y = np.sin(2 * np.pi * np.cumsum(f) / rate) * e
    elif note in (38, 40, 37, 39):  # snare, side stick, clap
        length, decay = (0.08, 0.02) if note == 37 else (0.35, 0.07 * kit["decay"])
        t, e = env(length, decay)
        y = 0.6 * _highpassed(_noise(gen, t.size)) * e + 0.5 * np.sin(2 * np.pi * kit["snare"] * t) * np.exp(-t / 0.04)
        if note == 39:
            y *= (1 + np.sign(np.sin(2 * np.pi * 90 * t))) * 0.5 + 0.3
    elif note in (42, 44, 46, 54):  # hi-hats, tambourine
        decay = 0.25 if note == 46 else (0.07 if note == 54 else 0.03)
        t, e = env(decay * 5, decay)
        y = _highpassed(_highpassed(_noise(gen, t.size))) * e * 0.5
    elif note in (49, 51, 52, 53, 55, 57, 59):  # cymbals
        decay = 0.9 if note in (49, 57, 52, 55) else 0.5
        t, e = env(decay * 3, decay)
        metal = sum(np.sign(np.sin(2 * np.pi * kit["metal"] * r * t)) for r in (1.0, 1.48, 1.71, 2.13, 2.76, 3.31))
        y = (0.15 * metal + 0.4 * _highpassed(_noise(gen, t.size))) * e * 0.6
    elif note in (41, 43, 45, 47, 48, 50):  # toms
        t, e = env(0.6, 0.15)
        base = kit["tom"] * 2 ** ((note - 41) / 9.0)
        f = base * (1 + 0.5 * np.exp(-t / 0.05))
        y = np.sin(2 * np.pi * np.cumsum(f) / rate) * e
    else:  # claves, woodblocks, everything else: a short pitched click
        t, e = env(0.08, 0.012)
        y = np.sin(2 * np.pi * (1800 + 40 * (note % 12)) * t) * e
    return y * (velocity / 127.0)


def render_channels(midi_path, rate, rng):
    """Each MIDI channel's audio, {channel: float array (samples, 2)}, all of one length and
    unscaled; the random draws are render's, so the channels add up to what render plays."""
    gen = np.random.default_rng(rng.getrandbits(64))
    notes = read_notes(midi_path)
    end = max((n[1] for n in notes), default=0.0) + 3.0
    length = int(end * rate) + 1
    parts = {}
    brightness = {c: rng.uniform(0.6, 1.4) for c in range(16)}
    kit = dict(kick=rng.uniform(45, 65), snare=rng.uniform(160, 240), metal=rng.uniform(300, 520),
               tom=rng.uniform(90, 140), decay=rng.uniform(0.7, 1.4))
    for start, stop, channel, pitch, velocity, program, volume, pan in notes:
        if channel == DRUM_CHANNEL:
            y = _drum(pitch, velocity, rate, gen, kit)
        else:
            freq = 440.0 * 2 ** ((pitch - 69) / 12.0)
            detune = 2 ** (gen.normal(0.0, 4.0) / 1200.0)  # a few cents out, note by note
            y = _fm_voice(freq, stop - start, velocity / 127.0, family_of(program), rate,
                          brightness[channel], detune) * 0.25
        i = int(round(start * rate))
        if i >= length or y.size == 0:
            continue
        out = parts.setdefault(channel, np.zeros((length, 2)))
        y = y[: length - i] * volume
        out[i:i + y.size, 0] += y * math.cos(pan * math.pi / 2)
        out[i:i + y.size, 1] += y * math.sin(pan * math.pi / 2)
    return parts, length


def render(midi_path, out_path, rate, rng):
    """Renders the MIDI file to a 16-bit stereo WAV file at `rate`."""
    parts, length = render_channels(midi_path, rate, rng)
    out = sum(parts.values()) if parts else np.zeros((length, 2))
    peak = max(np.max(np.abs(out)), 1e-9)
    pcm = np.round(out * (0.7 / peak) * 32767.0).astype("<i2")
    with wave.open(out_path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
