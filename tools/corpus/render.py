"""Audio for one song: FluidSynth, TiMidity++ or the generator's own synthesizer renders the MIDI,
sox adds EQ and reverb, numpy adds noise, and training songs get recording conditions.

Every random choice comes from the song's own generator, and the final audio is cut or
padded to the song's length so the annotations and the file end together.
"""

import os
import subprocess
import wave

import numpy as np

import recording
import soundfonts
import synth

RATE = 44100


def _run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (args[0], result.returncode,
                                                   result.stderr.decode(errors="replace")[-500:]))


def _effects(rng):
    """A sox effect chain and its description."""
    chain = []
    if rng.random() < 0.5:
        chain += ["highpass", "%d" % rng.randint(20, 150)]
    if rng.random() < 0.3:
        chain += ["lowpass", "%d" % rng.randint(4000, 16000)]
    for _ in range(rng.randint(0, 3)):
        chain += ["equalizer", "%d" % int(np.exp(rng.uniform(np.log(80), np.log(10000)))),
                  "%.2fq" % rng.uniform(0.5, 2.0), "%.1f" % rng.uniform(-8, 8)]
    if rng.random() < 0.4:
        chain += ["bass", "%.1f" % rng.uniform(-6, 6)]
    if rng.random() < 0.4:
        chain += ["treble", "%.1f" % rng.uniform(-6, 6)]
    if rng.random() < 0.5:
        chain += ["reverb", "%d" % rng.randint(10, 80), "%d" % rng.randint(20, 80), "%d" % rng.randint(20, 100)]
    chain += ["gain", "-n", "-6"]
    return chain


def _read_raw(path, channels=2):
    """Reads headerless 32-bit little-endian stereo (sox's 32-bit WAV header is one `wave` cannot read)."""
    raw = np.fromfile(path, dtype="<i4")
    return raw[: raw.size - raw.size % channels].reshape(-1, channels).astype(np.float64) / 2147483648.0


def _write_wav(path, audio):
    pcm = np.clip(np.round(audio * 32767.0), -32768, 32767).astype("<i2")
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(audio.shape[1])
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    os.replace(tmp, path)


def _noise(rng, n, channels):
    gen = np.random.default_rng(rng.getrandbits(64))
    kind = rng.choice(["white", "pink", "brown", "hum"])
    if kind == "hum":
        t = np.arange(n) / RATE
        f0 = rng.choice([50.0, 60.0])
        x = sum(np.sin(2 * np.pi * f0 * k * t) / k for k in (1, 2, 3))
        x = np.tile(x[:, None], (1, channels))
    else:
        x = np.empty((n, channels))
        # A power-of-two FFT: a song's sample count often has large prime factors, which
        # makes the transform of the exact length many times slower.
        size = 1 << (n - 1).bit_length()
        for c in range(channels):  # one channel at a time keeps a 4-minute song's FFT small
            col = gen.standard_normal(n).astype(np.float32)
            if kind != "white":
                # Shape the spectrum: 1/f power (pink) or 1/f^2 (brown).
                spec = np.fft.rfft(col, size)
                f = np.arange(spec.shape[0], dtype=np.float32)
                f[0] = 1.0
                spec /= np.sqrt(f) if kind == "pink" else f
                col = np.fft.irfft(spec, size)[:n]
            x[:, c] = col
    x /= max(np.sqrt(np.mean(x ** 2)), 1e-12)
    return x, kind


def _synthesize(midi_path, sound, dry, rng):
    """Renders the MIDI file with the engine the sound belongs to; returns its description."""
    engine = soundfonts.engine_of(sound)
    gain = rng.uniform(0.3, 0.6)
    if engine == "timidity":
        # TiMidity++ with a patch set of its own: another synthesizer, other sounds.
        # --preserve-silence: TiMidity++ drops the lead-in before the first note otherwise.
        _run(["timidity", "-c", sound, "-Ow", "-o", dry, "-s", str(RATE), "--quiet=2", "--preserve-silence",
              "-A%d" % int(round(gain * 200)), midi_path])
    elif engine == "synth":
        synth.render(midi_path, dry, RATE, rng)
    else:
        _run(["fluidsynth", "-ni", "-q", "-g", "%.3f" % gain, "-r", str(RATE), "-O", "s16", "-T", "wav",
              "-o", "synth.cpu-cores=1", "-F", dry, sound, midi_path])
    return dict(soundfont=soundfonts.name_of(sound), engine=engine, synth_gain=gain)


def render(midi_path, soundfont, out_path, seconds, rng, work_dir, fmt="wav", conditions=False):
    """Renders `midi_path`; returns a description of the processing for the metadata.
    `conditions` adds recording conditions (room, compression, lo-fi EQ, tape wobble, MP3)."""
    dry = os.path.join(work_dir, "dry.wav")
    wet = os.path.join(work_dir, "wet.raw")
    info = _synthesize(midi_path, soundfont, dry, rng)
    chain = _effects(rng)
    _run(["sox", "-R", "-D", dry, "-t", "raw", "-c", "2", "-b", "32", "-e", "signed-integer", "-L", wet] + chain)
    audio = _read_raw(wet)

    n = int(round(seconds * RATE))
    if audio.shape[0] < n:
        audio = np.vstack([audio, np.zeros((n - audio.shape[0], audio.shape[1]))])
    audio = audio[:n]
    info["sox"] = " ".join(chain)
    if conditions:
        audio = recording.before_noise(audio, RATE, rng, work_dir, info)

    if rng.random() < 0.6:
        noise, kind = _noise(rng, n, audio.shape[1])
        signal_rms = max(np.sqrt(np.mean(audio ** 2)), 1e-9)
        snr = rng.uniform(15, 60)
        audio = audio + noise * signal_rms / (10 ** (snr / 20))
        info.update(noise=kind, snr_db=snr)
    if rng.random() < 0.1:
        audio = np.tile(audio.mean(axis=1, keepdims=True), (1, 2))
        info["mono"] = True
    peak = max(np.max(np.abs(audio)), 1e-9)
    level = rng.uniform(-12.0, -0.5)
    audio *= (10 ** (level / 20)) / peak
    info["peak_dbfs"] = level
    if conditions:
        audio = recording.after_level(audio, RATE, rng, work_dir, info)

    if fmt == "flac":
        tmp = os.path.join(work_dir, "final.wav")
        _write_wav(tmp, audio)
        part = out_path + ".tmp.flac"
        _run(["sox", "-R", tmp, part])
        os.replace(part, out_path)
    else:
        _write_wav(out_path, audio)
    return info
