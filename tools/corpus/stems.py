"""Multitrack songs for the separation corpus: every song rendered once per stem group, from the
same MIDI, the same synthesizer gain and the same effect chain, so that the stems add up to the mix.

Only linear processing runs on the way (the synthesizer, sox's filters, EQ and reverb, one gain for
the whole song); recording conditions and noise, which do not add up, are left out. The mix is the
sum of the stems, scaled with them to the song's peak level.
"""

import os
import shutil

import numpy as np

import drum_kits
import midi_writer
import render
import soundfonts
import synth
import voice

# The separation engine's stem names, in its order.
STEM_SETS = {
    4: ["Drums", "Bass", "the rest", "Vocals"],
    6: ["Drums", "Bass", "the rest", "Vocals", "Guitar", "Piano"],
}
PIANO_PROGRAMS = range(0, 8)
GUITAR_PROGRAMS = range(24, 32)
# General MIDI's voices: choir "aah", voice "ooh", synth voice; the lead line sings with one.
VOICE_PROGRAMS = [52, 53, 54]


def sing_most_sections(plan, rng):
    """Four sections in five get a vocal line: a separation corpus needs voices to learn from."""
    for section in plan.sections:
        section.has_lead = section.has_lead or rng.random() < 0.8


def voice_the_lead(channels, rng):
    """The lead line becomes the song's vocal: a General MIDI voice sings it."""
    for ch in channels:
        if ch.role == "lead":
            ch.program = rng.choice(VOICE_PROGRAMS)


def group_of(channel, count):
    """The stem a channel's notes belong to, in a split into `count` stems."""
    if channel.role == "drums":
        return "Drums"
    if channel.role == "bass":
        return "Bass"
    if channel.role == "lead":
        return "Vocals"
    if count == 6 and channel.program in GUITAR_PROGRAMS:
        return "Guitar"
    if count == 6 and channel.program in PIANO_PROGRAMS:
        return "Piano"
    return "the rest"


RAW = ["-t", "raw", "-r", str(render.RATE), "-c", "2", "-b", "32", "-e", "signed-integer", "-L"]


def _fit(audio, n):
    if audio.shape[0] < n:
        audio = np.vstack([audio, np.zeros((n - audio.shape[0], audio.shape[1]))])
    return audio[:n]


def _synthesized(midi_path, sound, gain, n, work_dir):
    """The MIDI file played by a soundfont (FluidSynth) or TiMidity++, dry, n x 2."""
    dry = os.path.join(work_dir, "stem_dry.wav")
    if soundfonts.engine_of(sound) == "timidity":
        render._run(["timidity", "-c", sound, "-Ow", "-o", dry, "-s", str(render.RATE), "--quiet=2",
                     "--preserve-silence", "-A%d" % int(round(gain * 200)), midi_path])
    else:
        # Floating-point output: a quiet stem keeps its detail.
        render._run(["fluidsynth", "-ni", "-q", "-g", "%.3f" % gain, "-r", str(render.RATE), "-O", "float",
                     "-T", "wav", "-o", "synth.cpu-cores=1", "-F", dry, sound, midi_path])
    raw = os.path.join(work_dir, "stem_dry.raw")
    render._run(["sox", "-R", "-D", dry] + RAW + [raw])
    return _fit(render._read_raw(raw), n)


def _dry_stems(plan, channels, tuning_cents, sound, gain, n, count, rng, work_dir):
    """{stem: dry audio n x 2} for the stems that play."""
    groups = {}
    for ch in channels:
        groups.setdefault(group_of(ch, count), []).append(ch)
    if soundfonts.engine_of(sound) == "synth":
        # The generator's own synthesizer plays the whole song once and keeps each channel apart:
        # its random draws then stay those of the mix.
        midi_path = os.path.join(work_dir, "song_stems.mid")
        midi_writer.build_midi(plan, channels, tuning_cents).save(midi_path)
        parts, length = synth.render_channels(midi_path, render.RATE, rng)
        peak = max(np.max(np.abs(sum(parts.values()))) if parts else 0.0, 1e-9)
        silent = np.zeros((length, 2))
        return {name: _fit(sum((parts.get(ch.number, silent) for ch in members), silent) * (gain / peak), n)
                for name, members in groups.items()}
    dry = {}
    for name, members in groups.items():
        midi_path = os.path.join(work_dir, "stem.mid")
        midi_writer.build_midi(plan, members, tuning_cents).save(midi_path)
        dry[name] = _synthesized(midi_path, sound, gain, n, work_dir)
    return dry


def _recorded_drums(plan, channels, tuning_cents, kit_path, level, n, rng, work_dir):
    """The drum part played by a recorded kit, at about the loudness `level` (RMS) the sound's own
    drums had, give or take a few dB."""
    midi_path = os.path.join(work_dir, "drums.mid")
    midi_writer.build_midi(plan, [ch for ch in channels if ch.role == "drums"], tuning_cents).save(midi_path)
    audio = drum_kits.play(drum_kits.read_kit(kit_path), drum_kits.drum_hits(midi_path), n, rng)
    rms = np.sqrt(np.mean(audio ** 2))
    return audio * (level * 10 ** (rng.uniform(-3.0, 3.0) / 20) / rms) if rms > 0 else audio


def _through_chain(dry, chain, n, work_dir):
    source, wet = os.path.join(work_dir, "stem_in.raw"), os.path.join(work_dir, "stem_wet.raw")
    (np.clip(dry, -1.0, 1.0) * 2147483647.0).astype("<i4").tofile(source)
    render._run(["sox", "-R", "-D"] + RAW + [source] + RAW + [wet] + chain)
    return _fit(render._read_raw(wet), n)


def render_stems(plan, channels, tuning_cents, sound, out_path, seconds, rng, work_dir, count,
                 kit=None, kit_rng=None):
    """Writes the mix to `out_path` (WAV) and one WAV per stem into `out_path` without its
    extension + ".stems/"; returns a description for the metadata. `kit` (a Hydrogen drumkit.xml)
    plays the drums instead of the sound, its choices drawn from `kit_rng`."""
    if count not in STEM_SETS:
        raise ValueError("a split has 4 or 6 stems, not %d" % count)
    gain = rng.uniform(0.3, 0.6)
    # The song's effect chain, without its normalising gain: one gain for all stems comes below.
    chain = render._effects(rng)[:-3]
    n = int(round(seconds * render.RATE))

    dry = _dry_stems(plan, channels, tuning_cents, sound, gain, n, count, rng, work_dir)
    if kit and "Drums" in dry:
        level = max(np.sqrt(np.mean(dry["Drums"] ** 2)), 1e-4)
        dry["Drums"] = _recorded_drums(plan, channels, tuning_cents, kit, level, n, kit_rng, work_dir)
    if "Vocals" in dry:
        # The voice patch doubles a line espeak-ng sings on the same notes.
        sung = sum(voice.sing_line(plan, ch, tuning_cents, n, rng, work_dir)
                   for ch in channels if group_of(ch, count) == "Vocals")
        dry["Vocals"] = dry["Vocals"] + sung * gain * rng.uniform(0.25, 0.7)
    stems = {name: _through_chain(dry[name], chain, n, work_dir) if name in dry else np.zeros((n, 2))
             for name in STEM_SETS[count]}

    mix = sum(stems.values())
    level = rng.uniform(-12.0, -0.5)
    # The mix peaks at the song's level; a stem louder than the mix (parts cancelling) never clips.
    loudest = max([np.max(np.abs(mix))] + [np.max(np.abs(s)) for s in stems.values()] + [1e-9])
    scale = (10 ** (level / 20)) / max(np.max(np.abs(mix)), 1e-9)
    scale = min(scale, 0.999 / loudest)

    folder = os.path.splitext(out_path)[0] + ".stems"
    staging = folder + ".tmp"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    for name, audio in stems.items():
        render._write_wav(os.path.join(staging, name + ".wav"), audio * scale)
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(staging, folder)
    render._write_wav(out_path, mix * scale)
    info = dict(soundfont=soundfonts.name_of(sound), engine=soundfonts.engine_of(sound), synth_gain=gain,
                sox=" ".join(chain), peak_dbfs=float(20 * np.log10(max(np.max(np.abs(mix * scale)), 1e-9))),
                stems=STEM_SETS[count],
                stem_groups={ch.role + ":%d" % ch.program: group_of(ch, count) for ch in channels})
    if kit and "Drums" in dry:
        info["drum_kit"] = os.path.basename(os.path.dirname(kit))
    return info

