"""Recording conditions for training songs: a room, a compressor, band-limited or lo-fi EQ and
tape-like speed wobble before the noise; a low-bit-rate MP3 round trip at the very end.

None of them moves the music in time by more than a millisecond or so (the room's direct
sound comes first, the wobble's displacement is tiny, the MP3 codec's delay is measured and
taken out), so the annotations stay exact. Every choice comes from the song's generator.
"""

import os
import subprocess
import wave

import numpy as np


def _run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (args[0], result.returncode,
                                                   result.stderr.decode(errors="replace")[-500:]))


def _write_wav(path, audio, rate):
    pcm = np.clip(np.round(audio * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(audio.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def _read_wav(path):
    with wave.open(path, "rb") as w:
        channels = w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.reshape(-1, channels).astype(np.float64) / 32768.0


def room_impulse(rng, rate):
    """A stereo room response: the direct sound, a few early reflections, then a decaying
    noise tail (RT60 0.15-1.6 s) darkened as it decays. Returns (ir [n, 2], rt60)."""
    gen = np.random.default_rng(rng.getrandbits(64))
    rt60 = rng.uniform(0.15, 1.6)
    n = int(rate * min(rt60 * 1.2, 2.0))
    t = np.arange(n) / rate
    ir = np.zeros((n, 2))
    ir[0] = 1.0
    for _ in range(rng.randint(3, 8)):
        k = int(rate * rng.uniform(0.003, 0.04))
        ir[k] += rng.uniform(0.2, 0.6) * np.array([rng.uniform(0.6, 1.0), rng.uniform(0.6, 1.0)])
    onset = int(rate * rng.uniform(0.01, 0.03))
    envelope = np.exp(-6.9 * t / rt60)
    tail = gen.standard_normal((n, 2)) * envelope[:, None]
    # Air and walls take the highs first: a one-pole low-pass whose cut-off falls with time,
    # approximated by blending the tail with a smoothed copy of itself.
    smooth = np.cumsum(tail, axis=0)
    width = 8
    smooth[width:] = smooth[width:] - smooth[:-width]
    smooth /= width
    blend = np.clip(t / max(rt60, 1e-3), 0.0, 1.0)[:, None]
    tail = (1 - blend) * tail + blend * smooth
    tail[:onset] = 0.0
    wet = rng.uniform(0.1, 0.6)  # energy of the tail against the direct sound
    tail *= np.sqrt(wet / max(np.sum(tail ** 2) / 2, 1e-12))
    return ir + tail, rt60


def _convolve(audio, ir):
    n = audio.shape[0] + ir.shape[0] - 1
    size = 1 << (n - 1).bit_length()
    out = np.empty_like(audio)
    for c in range(audio.shape[1]):  # one channel at a time keeps the FFTs small
        y = np.fft.irfft(np.fft.rfft(audio[:, c], size) * np.fft.rfft(ir[:, c % ir.shape[1]], size), size)
        out[:, c] = y[: audio.shape[0]]
    return out


def speed_wobble(audio, rate, rng):
    """Tape-like wow and flutter: the playback speed follows slow and fast sinusoids around 1.
    The displacement stays below about 2 ms, so beats keep their times. Returns (audio, depth)."""
    n = audio.shape[0]
    t = np.arange(n) / rate
    wow_hz, wow = rng.uniform(0.3, 1.5), rng.uniform(0.001, 0.006)
    flutter_hz, flutter = rng.uniform(5.0, 12.0), rng.uniform(0.0, 0.002)
    ph1, ph2 = rng.uniform(0, 2 * np.pi), rng.uniform(0, 2 * np.pi)
    # Integral of the speed deviation: where in the original each output sample is read.
    displacement = (wow / (2 * np.pi * wow_hz)) * (np.cos(ph1) - np.cos(2 * np.pi * wow_hz * t + ph1)) \
        + (flutter / (2 * np.pi * flutter_hz)) * (np.cos(ph2) - np.cos(2 * np.pi * flutter_hz * t + ph2))
    source = np.clip(np.arange(n) + displacement * rate, 0, n - 1)
    out = np.empty_like(audio)
    for c in range(audio.shape[1]):
        out[:, c] = np.interp(source, np.arange(n), audio[:, c])
    return out, (wow, flutter)


def _sox_chain(audio, rate, chain, work_dir):
    src = os.path.join(work_dir, "cond_in.wav")
    dst = os.path.join(work_dir, "cond_out.wav")
    # Headroom: sox works on 16-bit files here, and compression or EQ may raise peaks.
    peak = max(np.max(np.abs(audio)), 1e-9)
    _write_wav(src, audio * (0.5 / peak), rate)
    _run(["sox", "-R", "-D", src, "-b", "16", dst] + chain)
    out = _read_wav(dst)
    n = audio.shape[0]
    if out.shape[0] < n:
        out = np.vstack([out, np.zeros((n - out.shape[0], out.shape[1]))])
    return out[:n] * (peak / 0.5)


def _compressor(rng):
    attack, release = rng.uniform(0.002, 0.03), rng.uniform(0.05, 0.4)
    threshold = rng.uniform(-30, -12)
    ratio = rng.uniform(2.0, 8.0)
    # Above the threshold the level rises 1/ratio dB per dB; make-up gain after.
    return ["compand", "%.3f,%.3f" % (attack, release),
            "6:-90,-90,%.1f,%.1f,0,%.1f" % (threshold, threshold, threshold - threshold / ratio),
            "%.1f" % rng.uniform(0, 6)]


def _lofi_eq(rng):
    kind = rng.choice(["telephone", "radio", "muffled", "thin"])
    if kind == "telephone":
        return ["sinc", "-n", "1023", "%d-%d" % (rng.randint(250, 450), rng.randint(2800, 3800))], kind
    if kind == "radio":
        return ["sinc", "-n", "1023", "%d-%d" % (rng.randint(80, 200), rng.randint(4500, 7000))], kind
    if kind == "muffled":
        return ["lowpass", "-2", "%d" % rng.randint(1500, 3500)], kind
    return ["highpass", "-2", "%d" % rng.randint(300, 700), "treble", "%.1f" % rng.uniform(3, 9)], kind


def before_noise(audio, rate, rng, work_dir, info):
    """Room, compression, EQ and wobble, each at random; records what it did in info."""
    if rng.random() < 0.4:
        ir, rt60 = room_impulse(rng, rate)
        audio = _convolve(audio, ir)
        info["room_rt60"] = round(rt60, 3)
    chain = []
    if rng.random() < 0.4:
        chain += _compressor(rng)
    if rng.random() < 0.25:
        eq, kind = _lofi_eq(rng)
        chain += eq
        info["lofi"] = kind
    if chain:
        audio = _sox_chain(audio, rate, chain, work_dir)
        info["conditions_sox"] = " ".join(chain)
    if rng.random() < 0.25:
        audio, depth = speed_wobble(audio, rate, rng)
        info["wobble"] = [round(d, 5) for d in depth]
    return audio


def codec_delay(original, decoded, max_lag):
    """The lag (samples) of decoded against original, from the cross-correlation of their
    mono sums over the first 30 s."""
    n = min(original.shape[0], decoded.shape[0], 30 * 44100)
    a = original[:n].mean(axis=1)
    b = decoded[:n].mean(axis=1)
    size = 1 << (2 * n - 1).bit_length()
    xc = np.fft.irfft(np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size)), size)
    lags = np.concatenate([xc[: max_lag + 1], xc[-max_lag:]])
    best = int(np.argmax(lags))
    return best if best <= max_lag else best - len(lags)


def mp3_round_trip(audio, rate, bitrate, work_dir):
    """Encodes with lame at `bitrate` kbit/s and decodes again, taking out the codec's delay."""
    src = os.path.join(work_dir, "mp3_in.wav")
    mp3 = os.path.join(work_dir, "round.mp3")
    dst = os.path.join(work_dir, "mp3_out.wav")
    _write_wav(src, audio, rate)
    _run(["lame", "--quiet", "-b", str(bitrate), "--resample", "%g" % (rate / 1000.0), src, mp3])
    _run(["lame", "--quiet", "--decode", mp3, dst])
    out = _read_wav(dst)
    if out.shape[1] != audio.shape[1]:
        out = np.tile(out[:, :1], (1, audio.shape[1]))
    lag = codec_delay(audio, out, 4096)
    out = out[lag:] if lag > 0 else np.vstack([np.zeros((-lag, out.shape[1])), out])
    n = audio.shape[0]
    if out.shape[0] < n:
        out = np.vstack([out, np.zeros((n - out.shape[0], out.shape[1]))])
    return out[:n], lag


def after_level(audio, rate, rng, work_dir, info):
    """A low-bit-rate MP3 round trip, at random."""
    if rng.random() < 0.3:
        bitrate = rng.choice([32, 48, 64, 96])
        audio, lag = mp3_round_trip(audio, rate, bitrate, work_dir)
        info["mp3_kbps"] = bitrate
        info["mp3_delay_samples"] = lag
    return audio
