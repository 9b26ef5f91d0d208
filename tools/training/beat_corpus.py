"""Songs of a generated corpus, their network features and beat targets.

Features come only from the program's own front end (`lyrovant-cli features`); they are
cached beside the corpus in `features/` and recomputed when the audio or the tool is newer.
"""

import concurrent.futures
import csv
import os
import subprocess

import numpy as np

# The front end's frame rate: hop 128 samples at the 11025 Hz analysis rate (= 44100 / 512).
FRAME_RATE = 11025.0 / 128.0
BANDS = 81

# The program delivers each decoded beat one frame later than the frame it was found at
# (the bar detection job adds 512/44100 s), so targets sit one frame earlier than the beat.
TARGET_FRAME_SHIFT = -1

# The usual widening of beat targets: the neighbouring frames count half.
NEIGHBOUR_WEIGHT = 0.5

# .mp3: recordings (the program reads them as it reads a song the user opens).
AUDIO_EXTENSIONS = (".wav", ".flac", ".mp3")


class CorpusError(Exception):
    """A corpus folder that cannot be used, or a front-end run that failed."""


def default_cli():
    """lyrovant-cli from $LYROVANT_CLI, else the usual build folder's bin/."""
    path = os.environ.get("LYROVANT_CLI")
    if path:
        return path
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "build", "bin", "lyrovant-cli"))


def read_manifest(folder):
    """The rows of corpus.tsv (and any corpus_from_*.tsv) as dicts, sorted by name."""
    if not os.path.isdir(folder):
        raise CorpusError("no such corpus folder: %s" % folder)
    names = sorted(n for n in os.listdir(folder)
                   if n == "corpus.tsv" or (n.startswith("corpus_from_") and n.endswith(".tsv")))
    if not names:
        raise CorpusError("no corpus.tsv in %s" % folder)
    rows = []
    for name in names:
        with open(os.path.join(folder, name), newline="", encoding="utf-8") as f:
            rows.extend(csv.DictReader(f, delimiter="\t"))
    required = {"name", "drums", "meters"}
    if rows and not required <= set(rows[0]):
        raise CorpusError("corpus.tsv lacks the columns %s" % ", ".join(sorted(required - set(rows[0]))))
    rows.sort(key=lambda r: r["name"])
    return rows


def audio_path(folder, name):
    for ext in AUDIO_EXTENSIONS:
        path = os.path.join(folder, name + ext)
        if os.path.isfile(path):
            return path
    raise CorpusError("no audio for %s in %s" % (name, folder))


def read_beats(path, with_positions=False):
    """Beat times (seconds) of a .beats file: `time<TAB>beat-in-bar` per line; with_positions:
    (times, beat-in-bar), where every line must number its beat."""
    times, positions = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            try:
                times.append(float(fields[0]))
                if with_positions:
                    positions.append(int(float(fields[1])))
            except (ValueError, IndexError):
                what = "a beat time and its place in the bar" if with_positions else "a beat time"
                raise CorpusError("%s:%d: not %s: %r" % (path, number, what, line.strip()))
    times = np.asarray(times, dtype=np.float64)
    return (times, np.asarray(positions, dtype=np.int64)) if with_positions else times


def run_cli(cli, args, timeout=600):
    """Runs lyrovant-cli with an argument list; its stdout, or CorpusError with its error line."""
    try:
        result = subprocess.run([cli] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=timeout)
    except FileNotFoundError:
        raise CorpusError("lyrovant-cli not found at %s (build the lyrovant-cli target or set LYROVANT_CLI)" % cli)
    except subprocess.TimeoutExpired:
        raise CorpusError("lyrovant-cli %s timed out" % " ".join(args))
    if result.returncode != 0:
        message = result.stderr.decode(errors="replace").strip() or "exit status %d" % result.returncode
        raise CorpusError(message)
    return result.stdout.decode()


def features(cli, audio, cache_folder):
    """The network input [frames, 81] float32 of one song (read-only, memory-mapped), through the cache."""
    os.makedirs(cache_folder, exist_ok=True)
    cached = os.path.join(cache_folder, os.path.splitext(os.path.basename(audio))[0] + ".npy")
    try:
        fresh = os.path.getmtime(cached) >= max(os.path.getmtime(audio), os.path.getmtime(cli))
    except OSError:
        fresh = False
    if not fresh:
        # The tool writes through a temporary file, so an interrupted run leaves no bad cache.
        run_cli(cli, ["features", audio, cached])
    # Memory-mapped: a full training corpus holds several gigabytes of features.
    values = np.load(cached, mmap_mode="r")
    if values.ndim != 2 or values.shape[1] != BANDS or values.dtype != np.float32:
        raise CorpusError("%s: features of shape %s, expected [frames, %d] float32" % (cached, values.shape, BANDS))
    return values


def targets(beat_times, frames):
    """One beat target per frame: 1 at each beat's frame, NEIGHBOUR_WEIGHT beside it."""
    y = np.zeros(frames, dtype=np.float32)
    index = np.round(beat_times * FRAME_RATE).astype(np.int64) + TARGET_FRAME_SHIFT
    index = index[(index >= 0) & (index < frames)]
    for offset in (-1, 1):
        near = index + offset
        near = near[(near >= 0) & (near < frames)]
        y[near] = np.maximum(y[near], NEIGHBOUR_WEIGHT)
    y[index] = 1.0
    return y


def load_songs(folder, cli, workers=4):
    """[(name, features, targets)] for every song of the corpus folder, in name order."""
    rows = read_manifest(folder)
    cache = os.path.join(folder, "features")

    def one(row):
        x = features(cli, audio_path(folder, row["name"]), cache)
        y = targets(read_beats(os.path.join(folder, row["name"] + ".beats")), len(x))
        return row["name"], x, y

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, workers)) as pool:
        return list(pool.map(one, rows))
