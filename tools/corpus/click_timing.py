#!/usr/bin/python3
"""Prints how far rendered click onsets lie from the annotated beats, per sound (soundfont, patch set or the generator's synthesizer).

Usage: /usr/bin/python3 tools/corpus/click_timing.py [--songs 3] [--seed 1]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import soundfonts  # noqa: E402


def click_lags_ms(wav_path, beats_path):
    """Lag of each click onset after its beat: first sample whose first difference passes 10 % of the window's peak."""
    with wave.open(wav_path) as w:
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())
    env = np.abs(np.diff(x.mean(axis=1) / 32768.0, prepend=0.0))
    lags = []
    with open(beats_path) as f:
        for line in f:
            t = float(line.split()[0])
            i0 = max(0, int((t - 0.03) * rate))
            seg = env[i0: int((t + 0.05) * rate)]
            if seg.size:
                lags.append(((i0 + np.argmax(seg > 0.1 * seg.max())) / rate - t) * 1000.0)
    return np.array(lags)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--songs", type=int, default=3)
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    print("%-28s %6s %8s %8s %8s %8s" % ("soundfont", "clicks", "median", "p95|lag|", "min", "max"))
    with tempfile.TemporaryDirectory() as tmp:
        held_out = (soundfonts.HELD_OUT, soundfonts.HELD_OUT_ENGINE)
        for sf in soundfonts.TRAINING + list(held_out):
            out = os.path.join(tmp, soundfonts.name_of(sf))
            subprocess.run([sys.executable, os.path.join(HERE, "generate_corpus.py"), "--out", out, "--songs",
                            str(args.songs), "--seed", str(args.seed), "--styles", "click", "--min-duration", "30",
                            "--max-duration", "60", "--conditions", "off"]
                           + (["--held-out", sf] if sf in held_out else ["--soundfont", sf]),
                           check=True, stdout=subprocess.DEVNULL)
            lags = np.concatenate([click_lags_ms(os.path.join(out, n), os.path.join(out, n[:-4] + ".beats"))
                                   for n in sorted(os.listdir(out)) if n.endswith(".wav")])
            print("%-28s %6d %8.2f %8.2f %8.2f %8.2f  ms" % (soundfonts.name_of(sf), lags.size, np.median(lags),
                                                            np.percentile(np.abs(lags), 95), lags.min(), lags.max()))


if __name__ == "__main__":
    main()
