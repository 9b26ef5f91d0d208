#!/usr/bin/python3
"""Renders the piano bar's four samples (F#2, F#3, F#4 and F#5, MIDI 42, 54, 66 and 78) from the
General MIDI grand piano of FluidR3 with FluidSynth: stereo 16-bit WAV at 44.1 kHz, no reverb or
chorus, a fixed gain, each note held and let ring to a length of 4.6-7.6 s (lower notes longer)
with a short fade at the end. The build runs it; the same FluidSynth and soundfont give the same
files.

    make_piano_samples.py OUTDIR [--soundfont FILE]
"""

import argparse
import array
import os
import subprocess
import sys
import tempfile
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "click_sounds"))
from make_click_sounds import midi_file, vlq  # noqa: E402  the MIDI bytes both renders use

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
# (file name, MIDI note, seconds held, whole length in seconds)
NOTES = [("piano_Fs2.wav", 42, 5.5, 7.6), ("piano_Fs3.wav", 54, 5.0, 6.8),
         ("piano_Fs4.wav", 66, 4.2, 5.8), ("piano_Fs5.wav", 78, 3.2, 4.6)]
PPQ, TEMPO = 480, 500000  # 120 BPM: 960 ticks a second


def note_midi(note, held_seconds):
    """A type-0 MIDI file: grand piano, reverb and chorus sends at 0, one note."""
    ticks = int(round(held_seconds * 960))
    events = (vlq(0) + b"\xff\x51\x03" + TEMPO.to_bytes(3, "big")
              + vlq(0) + b"\xc0\x00" + vlq(0) + b"\xb0\x5b\x00" + vlq(0) + b"\xb0\x5d\x00"
              + vlq(0) + bytes([0x90, note, 100]) + vlq(ticks) + bytes([0x80, note, 0])
              + vlq(960 * 4) + b"\xff\x2f\x00")
    return midi_file(events, PPQ)


def trimmed(path, seconds):
    """The rendered file's frames cut to `seconds`, the last 50 ms faded out."""
    with wave.open(path) as w:
        if w.getframerate() != RATE or w.getnchannels() != 2 or w.getsampwidth() != 2:
            raise RuntimeError("fluidsynth wrote an unexpected format")
        samples = array.array("h", w.readframes(w.getnframes()))
    n = int(seconds * RATE)
    samples = samples[:2 * n] + array.array("h", [0] * max(0, 2 * n - len(samples)))
    fade = int(0.05 * RATE)
    for i in range(fade):
        g = (fade - i) / fade
        for c in range(2):
            k = 2 * (n - fade + i) + c
            samples[k] = int(samples[k] * g)
    return samples


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("outdir")
    p.add_argument("--soundfont", default=SOUNDFONT)
    args = p.parse_args(sys.argv[1:] if argv is None else argv)
    if not os.path.isfile(args.soundfont):
        print("make_piano_samples: no soundfont %s (Debian's fluid-soundfont-gm)" % args.soundfont, file=sys.stderr)
        return 2
    os.makedirs(args.outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, note, held, length in NOTES:
            mid, raw = os.path.join(work, "note.mid"), os.path.join(work, "note.wav")
            with open(mid, "wb") as f:
                f.write(note_midi(note, held))
            r = subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "2.0", "-r", str(RATE),
                                "-O", "s16", "-T", "wav", "-F", raw, args.soundfont, mid],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if r.returncode != 0 or not os.path.isfile(raw):
                print("make_piano_samples: fluidsynth failed: %s" % r.stderr.decode(errors="replace"), file=sys.stderr)
                return 1
            out = os.path.join(args.outdir, name)
            with wave.open(out + ".tmp", "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(RATE)
                w.writeframes(trimmed(raw, length).tobytes())
            os.replace(out + ".tmp", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
