#!/usr/bin/python3
"""Scores the program's note extraction (lyrovant-analyze --notes: one melody line) and Debian's
aubionotes on monophonic melodies with known notes, by mir_eval:

  onset F    note onsets within 50 ms at the right pitch (within 50 cents), offsets ignored
             (mir_eval.transcription, mean over the melodies of a source)
  pitch acc  voiced-frame pitch accuracy: the share of the reference's sounding 10 ms frames in
             which the extracted notes give the pitch within 50 cents (mir_eval.melody raw pitch
             accuracy, all frames of a source pooled); a frame without a note counts as wrong

The melodies are seeded random lines (steps and leaps, held and fast notes, rests and repeated
notes, legato and detached) rendered by FluidSynth from FluidR3's General MIDI voices (reverb and
chorus off) and synthesised as sine and band-limited sawtooth tones.

    evaluate_notes.py [--analyze PROGRAM] [--melodies N] [--seconds S] [--seed K]
                      [--sources a,b,...] [--json OUT] [--check]

--check exits 1 when the program's line misses its targets (onset F >= 0.9, pitch acc >= 0.95)
on any source. Needs /usr/bin/python3 with python3-mir-eval and python3-numpy, fluidsynth and
fluid-soundfont-gm; aubionotes (aubio-tools) for its column.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np
import mir_eval

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "click_sounds"))
from make_click_sounds import midi_file, vlq  # noqa: E402  the MIDI bytes the renders share

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
ONSET_TARGET, PITCH_TARGET = 0.9, 0.95
# name -> (General MIDI program or None for a synthesised wave, lowest and highest MIDI note)
SOURCES = {
    "sine": (None, 55, 84),
    "saw": (None, 45, 79),
    "voice oohs": (53, 52, 76),
    "flute": (73, 62, 91),
    "violin": (40, 55, 86),
    "trumpet": (56, 55, 80),
    "alto sax": (65, 50, 77),
}
PPQ, TEMPO = 480, 500000  # 960 ticks a second


def make_melody(rng, low, high, seconds):
    """(start, end, midi, velocity) notes of one line: mostly steps, some leaps, repeats and rests."""
    notes, t = [], 0.3
    pitch = int(rng.integers(low + 4, high - 4))
    while t < seconds - 0.4:
        duration = float(rng.choice([0.12, 0.18, 0.25, 0.35, 0.5, 0.75, 1.0], p=[0.08, 0.14, 0.22, 0.22, 0.16, 0.1, 0.08]))
        legato = rng.random() < 0.5
        length = duration if legato else max(0.08, duration - float(rng.uniform(0.03, 0.08)))
        notes.append((t, min(t + length, seconds - 0.3), pitch, int(rng.integers(70, 115))))
        t += duration
        if rng.random() < 0.12:
            t += float(rng.uniform(0.1, 0.4))  # a rest
        r = rng.random()
        if r < 0.12:
            step = 0  # a repeated note
        elif r < 0.8:
            step = int(rng.choice([-2, -1, 1, 2]))
        else:
            step = int(rng.choice([-7, -5, -4, -3, 3, 4, 5, 7, 12, -12]))
        pitch = min(high, max(low, pitch + step))
    return notes


def melody_midi(notes, program):
    """A type-0 MIDI file of the notes: one program, reverb and chorus sends at 0."""
    events = [(0, b"\xff\x51\x03" + TEMPO.to_bytes(3, "big")), (0, bytes([0xC0, program])),
              (0, b"\xb0\x5b\x00"), (0, b"\xb0\x5d\x00")]
    for start, end, pitch, velocity in notes:
        events.append((int(round(start * 960)), bytes([0x90, pitch, velocity])))
        events.append((int(round(end * 960)), bytes([0x80, pitch, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] == 0x90))  # note-offs before note-ons at one tick
    data, now = b"", 0
    for tick, message in events:
        data += vlq(tick - now) + message
        now = tick
    return midi_file(data + vlq(960) + b"\xff\x2f\x00", PPQ)


def synthesise(notes, seconds, kind):
    """Sine or band-limited sawtooth tones, 5 ms ramps, loudness from the velocity."""
    out = np.zeros(int(seconds * RATE))
    for start, end, pitch, velocity in notes:
        n = int((end - start) * RATE)
        t = np.arange(n) / RATE
        f0 = 440.0 * 2.0 ** ((pitch - 69) / 12.0)
        if kind == "sine":
            tone = np.sin(2 * np.pi * f0 * t)
        else:
            tone = sum(np.sin(2 * np.pi * k * f0 * t) / k for k in range(1, int(10000 / f0) + 1)) * (2 / np.pi)
        ramp = np.minimum(1.0, np.minimum(t / 0.005, (n - 1 - np.arange(n)) / RATE / 0.005))
        i = int(start * RATE)
        out[i:i + n] += 0.3 * (velocity / 127.0) * tone * ramp
    return out


def write_wav(path, samples):
    pcm = (np.clip(samples, -1.0, 1.0) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def render(notes, seconds, source, work):
    """The melody's audio file."""
    program = SOURCES[source][0]
    path = os.path.join(work, "melody.wav")
    if program is None:
        write_wav(path, synthesise(notes, seconds, source))
        return path
    mid = os.path.join(work, "melody.mid")
    with open(mid, "wb") as f:
        f.write(melody_midi(notes, program))
    r = subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8", "-r", str(RATE),
                        "-O", "s16", "-T", "wav", "-F", path, SOUNDFONT, mid],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0 or not os.path.isfile(path):
        raise RuntimeError("fluidsynth failed: %s" % r.stderr.decode(errors="replace"))
    return path


def program_notes(analyze, path):
    """(start, end, midi) of lyrovant-analyze --notes, and its wall time."""
    began = time.monotonic()
    r = subprocess.run([analyze, "--notes", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    took = time.monotonic() - began
    if r.returncode != 0:
        raise RuntimeError("lyrovant-analyze failed: %s" % r.stderr.decode(errors="replace"))
    result = json.loads(r.stdout)
    if result.get("monophonic") is not True:
        raise RuntimeError("the note analyser does not say it is monophonic")
    return [(n[0], n[1], n[2]) for n in result["notes"]], took


def aubio_notes(path):
    """(start, end, midi) of aubionotes (its lines "midi onset offset"), and its wall time."""
    began = time.monotonic()
    r = subprocess.run(["aubionotes", "-i", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    took = time.monotonic() - began
    if r.returncode != 0:
        raise RuntimeError("aubionotes failed: %s" % r.stderr.decode(errors="replace"))
    notes = []
    for line in r.stdout.decode().splitlines():
        fields = line.split()
        if len(fields) == 3:
            notes.append((float(fields[1]), float(fields[2]), int(round(float(fields[0])))))
    return notes, took


def hz(midi):
    return 440.0 * 2.0 ** ((np.asarray(midi, dtype=float) - 69.0) / 12.0)


def onset_f(reference, estimate):
    ref_int = np.array([[s, e] for s, e, _ in reference]).reshape(-1, 2)
    est_int = np.array([[s, max(e, s + 1e-3)] for s, e, _ in estimate]).reshape(-1, 2)
    if len(estimate) == 0:
        return 0.0
    _, _, f, _ = mir_eval.transcription.precision_recall_f1_overlap(
        ref_int, hz([p for _, _, p in reference]), est_int, hz([p for _, _, p in estimate]),
        onset_tolerance=0.05, pitch_tolerance=50.0, offset_ratio=None)
    return f


def frame_pitches(notes, times):
    """Hz of the note sounding at each time (the later note where two meet), 0 where none does."""
    f = np.zeros(len(times))
    for start, end, pitch in notes:
        f[(times >= start) & (times < end)] = hz(pitch)
    return f


def pitch_frames(reference, estimate, seconds):
    times = np.arange(0.0, seconds, 0.01)
    ref, est = frame_pitches(reference, times), frame_pitches(estimate, times)
    ref_v, ref_c, est_v, est_c = mir_eval.melody.to_cent_voicing(times, ref, times, est)
    voiced = ref_v > 0
    right = voiced & (est_c > 0) & (np.abs(ref_c - est_c) <= 50.0)
    return int(right.sum()), int(voiced.sum())


def evaluate(analyze, sources, melodies, seconds, seed, use_aubio):
    table = {}
    for source in sources:
        program, low, high = SOURCES[source]
        # Seeded by the source's place in the full list: a source's melodies stay the same whichever
        # sources are asked for.
        rng = np.random.default_rng(seed + 1000 * list(SOURCES).index(source))
        scores = {"program": {"f": [], "right": 0, "voiced": 0, "seconds": 0.0},
                  "aubionotes": {"f": [], "right": 0, "voiced": 0, "seconds": 0.0}}
        for _ in range(melodies):
            notes = make_melody(rng, low, high, seconds)
            reference = [(s, e, p) for s, e, p, _ in notes]
            with tempfile.TemporaryDirectory() as work:
                path = render(notes, seconds, source, work)
                runs = [("program", lambda: program_notes(analyze, path))]
                if use_aubio:
                    runs.append(("aubionotes", lambda: aubio_notes(path)))
                for name, run in runs:
                    estimate, took = run()
                    s = scores[name]
                    s["f"].append(onset_f(reference, estimate))
                    right, voiced = pitch_frames(reference, estimate, seconds)
                    s["right"] += right
                    s["voiced"] += voiced
                    s["seconds"] += took
        table[source] = {name: {"onset_f": float(np.mean(s["f"])),
                                "pitch_accuracy": s["right"] / max(1, s["voiced"]),
                                "seconds": s["seconds"]}
                         for name, s in scores.items() if s["f"]}
    return table


def print_table(table, melodies, seconds):
    print("Note extraction, %d melod%s of %g s per source (onset F: 50 ms, 50 cents; pitch acc: voiced 10 ms frames)"
          % (melodies, "y" if melodies == 1 else "ies", seconds))
    print("%-12s | %-30s | %-30s" % ("source", "lyrovant (YIN line)", "aubionotes"))
    print("%-12s | %9s %10s %9s | %9s %10s %9s" % ("", "onset F", "pitch acc", "time s", "onset F", "pitch acc", "time s"))
    for source, row in table.items():
        cells = []
        for name in ("program", "aubionotes"):
            r = row.get(name)
            cells.append("%9.3f %10.3f %9.2f" % (r["onset_f"], r["pitch_accuracy"], r["seconds"]) if r else "%30s" % "-")
        print("%-12s | %s | %s" % (source, cells[0], cells[1]))


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    p.add_argument("--analyze", default=os.environ.get("LYROVANT_ANALYZE",
                                                       os.path.join(here, "..", "..", "build", "bin", "lyrovant-analyze")))
    p.add_argument("--melodies", type=int, default=3)
    p.add_argument("--seconds", type=float, default=20.0)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--sources", default=",".join(SOURCES))
    p.add_argument("--json")
    p.add_argument("--check", action="store_true")
    args = p.parse_args(sys.argv[1:] if argv is None else argv)

    sources = [s.strip() for s in args.sources.split(",") if s.strip()]
    unknown = [s for s in sources if s not in SOURCES]
    if unknown:
        p.error("unknown source: %s (known: %s)" % (", ".join(unknown), ", ".join(SOURCES)))
    if not os.path.isfile(args.analyze):
        p.error("no lyrovant-analyze at %s (--analyze)" % args.analyze)
    if shutil.which("fluidsynth") is None or not os.path.isfile(SOUNDFONT):
        print("evaluate_notes: fluidsynth or %s is missing (fluid-soundfont-gm)" % SOUNDFONT, file=sys.stderr)
        return 2
    use_aubio = shutil.which("aubionotes") is not None
    if not use_aubio:
        print("evaluate_notes: aubionotes is missing (aubio-tools); its column stays empty", file=sys.stderr)

    table = evaluate(args.analyze, sources, args.melodies, args.seconds, args.seed, use_aubio)
    print_table(table, args.melodies, args.seconds)
    if args.json:
        with open(args.json + ".tmp", "w") as f:
            json.dump(table, f, indent=1)
        os.replace(args.json + ".tmp", args.json)
    if args.check:
        misses = ["%s: onset F %.3f, pitch acc %.3f" % (s, r["program"]["onset_f"], r["program"]["pitch_accuracy"])
                  for s, r in table.items()
                  if r["program"]["onset_f"] < ONSET_TARGET or r["program"]["pitch_accuracy"] < PITCH_TARGET]
        if misses:
            print("below the targets (onset F %.2f, pitch acc %.2f): %s" % (ONSET_TARGET, PITCH_TARGET, "; ".join(misses)),
                  file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
