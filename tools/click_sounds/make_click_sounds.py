#!/usr/bin/python3
"""Writes the metronome's fourteen click sounds as mono 16-bit WAV files.

    tools/click_sounds/make_click_sounds.py OUTPUT_FOLDER [SOUNDFONT.sf2]

Clave, wood block, side stick and tambourine are General MIDI drum notes rendered with fluidsynth
from the FluidR3 sound font (Debian's fluid-soundfont-gm); the rest are synthesised here. Every
sound starts on its attack (leading silence trimmed) and is cut to its fixed length with a short
fade at the end. The noise sources use a fixed seed and fluidsynth renders without reverb, chorus
or dither, so the output is the same bytes on every run. The program embeds the files from
src/resources/metro_audio; run this again only to change the sounds.
"""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

DEFAULT_SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SEED = 20261214

# name, frames, rate (the lengths and rates the click source is built for)
SOUNDS = [
    ("clave lo", 5090, 44100),
    ("clave hi", 5090, 44100),
    ("snap", 4882, 44100),
    ("tambourine", 4119, 44100),
    ("stick lo", 10962, 44100),
    ("stick hi", 11961, 48000),
    ("block", 7480, 44100),
    ("thud", 7480, 44100),
    ("blip lo", 7480, 44100),
    ("blip hi", 7480, 44100),
    ("pop lo", 7480, 44100),
    ("pop hi", 7480, 44100),
    ("click", 459, 44100),
    ("soft click", 167, 44100),
]


# ---------------------------------------------------------------------------------------------
# fluidsynth renders

def vlq(n):
    """A MIDI variable-length quantity."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def midi_file(events, ppq=480):
    """A type-0 MIDI file of one track holding `events` (delta-timed bytes, end of track included)."""
    track = b"MTrk" + struct.pack(">I", len(events)) + events
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, ppq) + track


def _drum_midi(note, velocity):
    """One drum hit on channel 10, held for a second."""
    events = vlq(0) + bytes([0x99, note, velocity])
    events += vlq(480) + bytes([0x89, note, 0])
    events += vlq(0) + b"\xff\x2f\x00"
    return midi_file(events)


def render_drum(soundfont, note, velocity, rate, workdir):
    """Mono float samples of one GM drum note (left and right averaged)."""
    mid = os.path.join(workdir, "hit.mid")
    raw = os.path.join(workdir, "hit.raw")
    with open(mid, "wb") as f:
        f.write(_drum_midi(note, velocity))
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "1.0", "-r", str(rate),
                    "-T", "raw", "-O", "float", "-F", raw, soundfont, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(raw, "rb") as f:
        data = f.read()
    count = len(data) // 8
    frames = struct.unpack("<%df" % (count * 2), data[: count * 8])
    return [(frames[2 * i] + frames[2 * i + 1]) * 0.5 for i in range(count)]


def resample(samples, ratio):
    """Linear-interpolation resampling; ratio > 1 raises the pitch."""
    out = []
    pos = 0.0
    while pos < len(samples) - 1:
        i = int(pos)
        frac = pos - i
        out.append(samples[i] * (1.0 - frac) + samples[i + 1] * frac)
        pos += ratio
    return out


# ---------------------------------------------------------------------------------------------
# synthesised sounds

def synth(name, frames, rate, rng):
    out = []
    if name == "snap":
        # filtered noise burst with a fast decay
        lp = 0.0
        for i in range(frames):
            t = i / rate
            lp += 0.55 * (rng.uniform(-1.0, 1.0) - lp)
            out.append((rng.uniform(-1.0, 1.0) - lp) * math.exp(-t * 90.0))
    elif name == "thud":
        # low sine with a falling pitch
        phase = 0.0
        for i in range(frames):
            t = i / rate
            freq = 90.0 + 140.0 * math.exp(-t * 40.0)
            phase += 2.0 * math.pi * freq / rate
            out.append(math.sin(phase + math.pi / 2) * math.exp(-t * 22.0))
    elif name in ("blip lo", "blip hi"):
        freq = 880.0 if name == "blip lo" else 1760.0
        for i in range(frames):
            t = i / rate
            out.append(math.sin(2.0 * math.pi * freq * t + math.pi / 2) * math.exp(-t * 30.0))
    elif name in ("pop lo", "pop hi"):
        base = 330.0 if name == "pop lo" else 660.0
        phase = 0.0
        for i in range(frames):
            t = i / rate
            freq = base * (1.0 + 1.5 * math.exp(-t * 120.0))
            phase += 2.0 * math.pi * freq / rate
            out.append(math.sin(phase + math.pi / 2) * math.exp(-t * 35.0))
    elif name == "click":
        for i in range(frames):
            t = i / rate
            out.append((0.6 * math.cos(2.0 * math.pi * 3000.0 * t) + 0.4 * rng.uniform(-1.0, 1.0))
                       * math.exp(-t * 600.0))
    elif name == "soft click":
        for i in range(frames):
            t = i / rate
            out.append(math.cos(2.0 * math.pi * 1500.0 * t) * math.exp(-t * 900.0))
    else:
        raise ValueError(name)
    return out


# ---------------------------------------------------------------------------------------------

def trim_to_attack(samples):
    """Drops what comes before the first sample above 5 % of the peak."""
    peak = max(abs(s) for s in samples) or 1.0
    for i, s in enumerate(samples):
        if abs(s) >= 0.05 * peak:
            return samples[i:]
    return samples


def finish(samples, frames, rate):
    """Fixed length, a 3 ms fade at the end, peak at 0.9 of full scale, 16-bit integers."""
    samples = list(samples[:frames]) + [0.0] * max(0, frames - len(samples))
    fade = min(frames // 4, int(0.003 * rate))
    for k in range(fade):
        samples[frames - 1 - k] *= k / fade
    peak = max(abs(s) for s in samples) or 1.0
    gain = 0.9 / peak
    return [max(-32768, min(32767, int(round(s * gain * 32767.0)))) for s in samples]


def write_wav(path, pcm, rate):
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(pcm), *pcm))
    os.replace(tmp, path)


def make_sound(name, frames, rate, soundfont, workdir, rng):
    # GM drum notes: 75 claves, 76 high wood block, 37 side stick, 54 tambourine
    if name == "clave hi":
        raw = render_drum(soundfont, 75, 120, rate, workdir)
    elif name == "clave lo":
        raw = resample(render_drum(soundfont, 75, 120, rate, workdir), 0.8)
    elif name == "block":
        raw = render_drum(soundfont, 76, 120, rate, workdir)
    elif name == "stick lo":
        raw = render_drum(soundfont, 37, 120, rate, workdir)
    elif name == "stick hi":
        raw = resample(render_drum(soundfont, 37, 120, rate, workdir), 1.25)
    elif name == "tambourine":
        raw = render_drum(soundfont, 54, 120, rate, workdir)
    else:
        return finish(synth(name, frames, rate, rng), frames, rate)
    return finish(trim_to_attack(raw), frames, rate)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: make_click_sounds.py OUTPUT_FOLDER [SOUNDFONT.sf2]\n")
        return 2
    out_dir = argv[1]
    soundfont = argv[2] if len(argv) > 2 else DEFAULT_SOUNDFONT
    if not os.path.isfile(soundfont):
        sys.stderr.write("make_click_sounds.py: sound font not found: %s\n" % soundfont)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(SEED)
    with tempfile.TemporaryDirectory() as workdir:
        for name, frames, rate in SOUNDS:
            pcm = make_sound(name, frames, rate, soundfont, workdir, rng)
            write_wav(os.path.join(out_dir, name + ".wav"), pcm, rate)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
