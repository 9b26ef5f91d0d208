"""A sung vocal line: espeak-ng sings one syllable per note of the lead, on the note's pitch.

espeak-ng's voice variants take their pitch in Hz ("pitch BASE RANGE"); a variant whose range
equals its base holds the pitch nearly flat, a few tens of cents below it. Each MIDI pitch is
measured once and corrected, so the sung notes land within a few cents of the score.
"""

import os
import shutil
import wave

import numpy as np

import render

ESPEAK_DATA = "/usr/lib/x86_64-linux-gnu/espeak-ng-data"
RATE = 22050  # espeak-ng's output rate
SYLLABLES = ["la", "na", "da", "lo", "no", "ma", "mi", "wo", "yeah", "oh", "ah", "hey", "so", "ba", "do", "ooh"]
VOWELS = "aeiouh"
HIGHEST_SUNG = 74  # D5


def _median_f0(x):
    """Median pitch of the voiced part, by autocorrelation over 93 ms frames."""
    f0s = []
    for start in range(0, len(x) - 2048, 1024):
        frame = x[start:start + 2048]
        if np.sqrt(np.mean(frame ** 2)) < 0.02:
            continue
        ac = np.correlate(frame, frame, "full")[len(frame) - 1:]
        lo, hi = int(RATE / 1100), int(RATE / 70)
        f0s.append(RATE / (lo + int(np.argmax(ac[lo:hi]))))
    return float(np.median(f0s)) if f0s else 0.0


class Singer:
    """Sings syllables through espeak-ng with a voice variant of its own, kept in `work_dir`."""

    def __init__(self, work_dir, language="en"):
        if shutil.which("espeak-ng") is None or not os.path.isdir(ESPEAK_DATA):
            raise RuntimeError("espeak-ng is not installed (scripts/setup.sh corpus installs it)")
        # A data folder of links to the installed one, with one more voice variant.
        self.data = os.path.join(work_dir, "espeak")
        shutil.rmtree(self.data, ignore_errors=True)
        data = os.path.join(self.data, "espeak-ng-data")
        variants = os.path.join(data, "voices", "!v")
        os.makedirs(variants)
        for name in os.listdir(ESPEAK_DATA):
            if name != "voices":
                os.symlink(os.path.join(ESPEAK_DATA, name), os.path.join(data, name))
        for name in os.listdir(os.path.join(ESPEAK_DATA, "voices")):
            if name != "!v":
                os.symlink(os.path.join(ESPEAK_DATA, "voices", name), os.path.join(data, "voices", name))
        self.variant = os.path.join(variants, "sing")
        self.out = os.path.join(work_dir, "syllable.wav")
        self.language = language
        self.corrections = {}

    def _speak(self, text, hz, wpm):
        with open(self.variant, "w") as f:
            f.write("language variant\nname sing\ngender %s\npitch %d %d\n"
                    % ("female" if hz > 220 else "male", round(hz), round(hz)))
        render._run(["espeak-ng", "--path=" + self.data, "-v", self.language + "+sing", "-s", str(int(wpm)),
                     "-w", self.out, text])
        with wave.open(self.out) as w:
            return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2") / 32768.0

    def _corrected(self, hz):
        key = int(round(12 * np.log2(hz / 440.0) * 4))  # quarter-tone bins share one correction
        if key not in self.corrections:
            measured = _median_f0(self._speak("laa", hz, 100))
            self.corrections[key] = hz / measured if measured > 0 and 0.8 < hz / measured < 1.25 else 1.0
        return hz * self.corrections[key]

    def sing(self, syllable, hz, seconds):
        """The syllable held about `seconds` at `hz`, cut to `seconds` with short fades (mono, RATE)."""
        if seconds >= 0.6:
            wpm, repeats = 80, int(min(12, 1 + (seconds - 0.6) / 0.095))
        else:
            wpm, repeats = min(450, 80 * 0.6 / max(seconds, 0.05)), 1
        vowel = next((c for c in reversed(syllable) if c in VOWELS), "a")
        x = self._speak(syllable + vowel * (repeats - 1), self._corrected(hz), wpm)
        voiced = np.nonzero(np.abs(x) > 0.005)[0]
        x = x[voiced[0]:] if voiced.size else x[:0]
        n = int(round(seconds * RATE))
        x = np.concatenate([x[:n], np.zeros(max(0, n - x.size))])
        fade_in, fade_out = min(n, int(0.005 * RATE)), min(n, int(0.015 * RATE))
        x[:fade_in] *= np.linspace(0.0, 1.0, fade_in)
        if fade_out:
            x[n - fade_out:] *= np.linspace(1.0, 0.0, fade_out)
        return x


def sing_line(plan, lead, tuning_cents, n, rng, work_dir):
    """The lead channel's notes sung by espeak-ng as stereo at 44.1 kHz, `n` samples long."""
    singer = Singer(work_dir)
    line = np.zeros(int(np.ceil(n * RATE / render.RATE)) + RATE)
    for start, end, pitch, velocity in sorted(lead.notes):
        t0, t1 = plan.tempo.seconds(start), plan.tempo.seconds(min(end, plan.end_tick))
        if t1 - t0 < 0.03:
            continue
        # espeak-ng's voices hold their pitch up to about D5: higher notes are sung an octave lower.
        while pitch > HIGHEST_SUNG:
            pitch -= 12
        hz = 440.0 * 2 ** ((pitch - 69 + tuning_cents / 100.0) / 12.0)
        sung = singer.sing(rng.choice(SYLLABLES), hz, t1 - t0) * (velocity / 127.0) ** 1.5
        i = int(round(t0 * RATE))
        if i < line.size:
            line[i:i + sung.size] += sung[:line.size - i]
    # One resampling for the whole line: sox's band-limited rate conversion.
    low = os.path.join(work_dir, "line_low.raw")
    high = os.path.join(work_dir, "line_high.raw")
    (np.clip(line, -1.0, 1.0) * 2147483647.0).astype("<i4").tofile(low)
    render._run(["sox", "-t", "raw", "-r", str(RATE), "-c", "1", "-b", "32", "-e", "signed-integer", "-L", low,
                 "-t", "raw", "-r", str(render.RATE), "-c", "2", "-b", "32", "-e", "signed-integer", "-L", high,
                 "rate", "-h"])
    out = render._read_raw(high)
    if out.shape[0] < n:
        out = np.vstack([out, np.zeros((n - out.shape[0], 2))])
    return out[:n]
