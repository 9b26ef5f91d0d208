"""Other programs' answers on the same recordings, for the evaluation tables: Debian's aubio
(beats, and the tempo from them) and essentia.js from npm (RhythmExtractor2013's tempo and beats,
KeyExtractor's key). Each answer is kept in a cache folder by the recording's content, since
neither program changes while ours does."""

import hashlib
import json
import os
import subprocess
import tempfile

import numpy as np

AUBIO = "/usr/bin/aubio"
HERE = os.path.dirname(os.path.abspath(__file__))
ESSENTIA_SCRIPT = os.path.join(HERE, "essentia_peer.js")
PEERS = ("aubio", "essentia.js")


def essentia_modules():
    """The node_modules folder holding essentia.js: $LYROVANT_ESSENTIA_MODULES, the project's
    third_party/npm (scripts/setup.sh test installs it there), or ~/.cache/lyrovant-quality/npm."""
    candidates = [os.environ.get("LYROVANT_ESSENTIA_MODULES", ""),
                  os.path.join(HERE, "..", "..", "third_party", "npm", "node_modules"),
                  os.path.expanduser("~/.cache/lyrovant-quality/npm/node_modules")]
    for folder in candidates:
        if folder and os.path.isdir(os.path.join(folder, "essentia.js")):
            return os.path.abspath(folder)
    return None


def available(peer):
    if peer == "aubio":
        return os.path.exists(AUBIO)
    return essentia_modules() is not None and subprocess.run(["which", "node"], capture_output=True).returncode == 0


def _cache_path(cache, peer, audio):
    with open(audio, "rb") as f:
        key = hashlib.sha1(f.read()).hexdigest()
    # "-44k": aubio's answers since it reads 44.1 kHz samples (see _decoded).
    return os.path.join(cache, "%s%s.%s.json" % (peer, "-44k" if peer == "aubio" else "", key[:20]))


def _decoded(audio, raw):
    """The recording as mono 44.1 kHz samples in `raw` (a temporary file): f32le raw, or WAV
    when the name says so. Both peers are tuned for that rate: aubio on a 16 kHz file counts
    its analysis frames as if longer and follows half the tempo."""
    fmt = ["-f", "wav"] if raw.endswith(".wav") else ["-f", "f32le"]
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", audio, "-ac", "1", "-ar", "44100"] + fmt + [raw],
                   check=True, capture_output=True, timeout=900)


def _aubio(audio):
    with tempfile.NamedTemporaryFile(suffix=".wav") as wav:
        _decoded(audio, wav.name)
        run = subprocess.run([AUBIO, "beat", wav.name], capture_output=True, text=True, timeout=900)
    if run.returncode != 0:
        raise RuntimeError((run.stderr.strip().splitlines() or ["aubio failed"])[-1])
    beats = [float(line.split()[0]) for line in run.stdout.splitlines() if line.strip()]
    return dict(beats=beats, bpm=60.0 / float(np.median(np.diff(beats))) if len(beats) > 1 else None)


def _essentia(audio):
    with tempfile.NamedTemporaryFile(suffix=".f32") as raw:
        _decoded(audio, raw.name)
        env = dict(os.environ, NODE_PATH=essentia_modules())
        run = subprocess.run(["node", ESSENTIA_SCRIPT, raw.name], capture_output=True, text=True, env=env, timeout=1800)
    if run.returncode != 0:
        raise RuntimeError((run.stderr.strip().splitlines() or ["essentia.js failed"])[-1])
    return json.loads(run.stdout)


def answer(peer, audio, cache):
    """(answer dict {bpm, beats[, key]}, None) or (None, error line)."""
    path = _cache_path(cache, peer, audio) if cache else None
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            return json.load(f), None
    try:
        result = _aubio(audio) if peer == "aubio" else _essentia(audio)
    except (OSError, RuntimeError, ValueError, subprocess.SubprocessError) as e:
        return None, str(e)
    if path:
        os.makedirs(cache, exist_ok=True)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(result, f)
        os.replace(path + ".tmp", path)
    return result, None
