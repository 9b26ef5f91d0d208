#!/usr/bin/python3
"""Trains the built-in beat network on a generated corpus and writes it as ONNX.

The network reads the program's own network input (log-frequency spectrogram, 81 bands at
86.13 frames per second, from `lyrovant-cli features`) and gives one beat activation per
frame. ONNX form: input "input" float32 [1, frames, 81, 1] (frames dynamic), output "beats"
float32 [1, frames], values in 0...1; a network trained with a tempo head also gives "tempo"
float32 [1, frames, 36], each frame's probabilities of the tempo classes (TEMPO_BPM), which the
program's decoder reads as a prior over its tempi.

Architecture: a small convolutional front end over frequency, then a non-causal temporal
convolutional network (dilations 1 ... 256, receptive field about 12 s), about 170 000
weights (about 700 KB as float32). CPU training with fixed seeds.

  /usr/bin/python3 tools/training/train_beats.py --corpus corpus/train --out src/resources/models/beats.onnx
"""

import argparse
import os
import random
import sys
import tempfile
import time

import numpy as np

# Idle OpenMP threads sleep instead of spinning: on a machine that is busy with other work,
# spinning threads made every training step ten times slower.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
import torch  # noqa: E402
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import beat_corpus  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "src", "resources", "models", "beats.onnx"))
MAX_MODEL_BYTES = 1 << 20


class TemporalBlock(nn.Module):
    """Dilated convolution over time with a residual path; the length stays the same."""

    def __init__(self, channels, dilation, dropout):
        super().__init__()
        self.dilated = nn.Conv1d(channels, channels, 3, dilation=dilation, padding=dilation)
        self.mix = nn.Conv1d(channels, channels, 1)
        self.act = nn.ELU()
        self.drop = nn.Dropout(dropout)

    def forward(self, x):
        return x + self.mix(self.drop(self.act(self.dilated(x))))


class BeatNet(nn.Module):
    """[batch, frames, 81] features -> [batch, frames] beat logits.

    With `tempo_classes`, a second 1x1 head reads the same features and names each frame's
    tempo class (TEMPO_BPM): trained beside the beats, it makes the shared layers tell a song's
    beat from its half and double, which the beat output alone barely separates. It is exported
    as a second output: the decoder weighs its tempi by it."""

    def __init__(self, channels=64, dilations=(1, 2, 4, 8, 16, 32, 64, 128, 256), dropout=0.1, tempo_classes=0):
        super().__init__()
        # Per-band standardisation, set from the training features and stored in the model.
        self.register_buffer("band_mean", torch.zeros(beat_corpus.BANDS))
        self.register_buffer("band_scale", torch.ones(beat_corpus.BANDS))
        # Frequency front end: 81 bands -> 27 -> 9 -> 1, time kept ("same" padding in time).
        self.front = nn.Sequential(
            nn.Conv2d(1, 16, (3, 3), padding=(1, 1)), nn.ELU(), nn.MaxPool2d((1, 3)), nn.Dropout(dropout),
            nn.Conv2d(16, 32, (3, 3), padding=(1, 1)), nn.ELU(), nn.MaxPool2d((1, 3)), nn.Dropout(dropout),
            nn.Conv2d(32, channels, (1, 9)), nn.ELU(), nn.Dropout(dropout),
        )
        self.tcn = nn.Sequential(*[TemporalBlock(channels, d, dropout) for d in dilations])
        self.act = nn.ELU()
        self.head = nn.Conv1d(channels, 1, 1)
        # Made last, and only when asked for, so a network without it starts from the same weights.
        self.tempo_head = nn.Conv1d(channels, tempo_classes, 1) if tempo_classes else None

    def shared(self, x):
        x = (x - self.band_mean) * self.band_scale
        x = self.front(x.unsqueeze(1))          # [B, C, T, 1]
        return self.act(self.tcn(x.squeeze(3)))  # [B, C, T]

    def forward(self, x):
        return self.head(self.shared(x)).squeeze(1)  # [B, T]

    def both(self, x):
        """Beat logits [B, T] and tempo-class logits [B, classes, T]."""
        h = self.shared(x)
        return self.head(h).squeeze(1), self.tempo_head(h)


class ExportWrapper(nn.Module):
    """The program's ONNX form: [1, frames, 81, 1] -> beat probabilities [1, frames], and with a
    tempo head also tempo-class probabilities [1, frames, classes]."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        if self.net.tempo_head is None:
            return torch.sigmoid(self.net(x.squeeze(3)))
        beats, tempo = self.net.both(x.squeeze(3))
        return torch.sigmoid(beats), torch.softmax(tempo, dim=1).transpose(1, 2)


def parameter_count(model):
    return sum(p.numel() for p in model.parameters())


def seed_everything(seed):
    random.seed(seed)
    np.random.seed(seed)
    torch.manual_seed(seed)
    torch.use_deterministic_algorithms(True)


def band_statistics(songs):
    """Mean and standard deviation of each band over all frames, song by song (the features
    are memory-mapped and need not fit in memory together)."""
    count, total, squares = 0, np.zeros(beat_corpus.BANDS), np.zeros(beat_corpus.BANDS)
    for _, x, _ in songs:
        values = np.asarray(x, dtype=np.float64)
        count += len(values)
        total += values.sum(axis=0)
        squares += (values * values).sum(axis=0)
    mean = total / max(count, 1)
    variance = np.maximum(squares / max(count, 1) - mean * mean, 0.0)
    return mean.astype(np.float32), np.sqrt(variance).astype(np.float32)


def load_onnx_weights(model, path):
    """Sets every weight and the band standardisation of `model` from an ONNX network this
    script exported (its initialisers are named after the module's state). Raises RuntimeError
    for a file that is not such a network."""
    import onnx
    from onnx import numpy_helper
    try:
        graph = onnx.load(path).graph
    except Exception as e:  # onnx raises several kinds for a damaged file
        raise RuntimeError("cannot read the network %s: %s" % (path, e))
    stored = {i.name[len("net."):]: numpy_helper.to_array(i) for i in graph.initializer if i.name.startswith("net.")}
    # A network exported without a tempo head gives this model's head a fresh start.
    state = {k: v for k, v in model.state_dict().items()
             if not k.startswith("tempo_head.") or "tempo_head.weight" in stored}
    missing = sorted(set(state) - set(stored))
    if missing:
        raise RuntimeError("the network %s lacks %s: not a network of this shape" % (path, ", ".join(missing[:3])))
    for name, value in state.items():
        if tuple(stored[name].shape) != tuple(value.shape):
            raise RuntimeError("the network %s has %s of shape %s, not %s"
                               % (path, name, list(stored[name].shape), list(value.shape)))
    model.load_state_dict({name: torch.from_numpy(np.array(stored[name], dtype=np.float32)) for name in state},
                          strict=False)


def split_songs(songs, validation_fraction, seed):
    """Validation songs drawn by a fixed seed; at least one song stays for training."""
    order = list(range(len(songs)))
    random.Random(seed).shuffle(order)
    count = int(round(len(songs) * validation_fraction))
    count = min(count, len(songs) - 1)
    valid = sorted(order[:count])
    train = sorted(order[count:])
    return [songs[i] for i in train], [songs[i] for i in valid]


# Augmentation of training excerpts: the synthesized corpus has few renderings per tempo and key,
# so excerpts are also stretched in time (a tempo change, as a different hop size would give) and
# shifted by whole bands (a transposition by semitones). The stretch reaches 0.7-1.43: a style's
# patterns then come at tempi far from the style's own range, so the network cannot tie the
# metrical level to the pattern (a funk groove at 60 BPM marked in eighths, a piano at 180 in
# half notes).
STRETCH_RANGE = (0.7, 1.43)
MAX_BAND_SHIFT = 2

# Equalisation of training excerpts (--eq): recordings differ from one another by their level and
# their mix's spectral balance far more than the synthesized songs do. A gain g on a band is exact
# on the front end's compressed values, log(1 + C |X|) -> log(1 + g (e^v - 1)), so each excerpt
# gets a random level, tilt and two broad bumps or dips, in dB per band.
EQ_LEVEL_DB = 12.0
EQ_TILT_DB = 8.0
EQ_BUMP_DB = 9.0


def random_eq(rng):
    """Gains in dB for the BANDS bands: a level, a tilt from the lowest to the highest band and two
    bumps or dips of 4-15 bands' width."""
    bands = np.arange(beat_corpus.BANDS, dtype=np.float64)
    gains = rng.uniform(-EQ_LEVEL_DB, EQ_LEVEL_DB) + rng.uniform(-EQ_TILT_DB, EQ_TILT_DB) * (bands / bands[-1] - 0.5)
    for _ in range(2):
        centre, width = rng.uniform(0, bands[-1]), rng.uniform(4.0, 15.0)
        gains = gains + rng.uniform(-EQ_BUMP_DB, EQ_BUMP_DB) * np.exp(-0.5 * ((bands - centre) / width) ** 2)
    return gains.astype(np.float32)


def equalise(values, gains_db):
    """Front-end values as the song would give them with each band's gain changed by gains_db."""
    gains = np.power(10.0, gains_db / 20.0, dtype=np.float32)
    return np.log1p(gains * np.expm1(np.maximum(values, 0.0))).astype(np.float32)


def excerpts(songs, length, rng, augment=0.0, eq=0.0):
    """Every song cut into excerpts of `length` frames from a random start (the last one
    shorter), shuffled: one epoch's worth. Each is (song, first frame, last frame, stretch,
    band shift, band gains in dB or None); a share `augment` of them gets a random stretch and
    shift, a share `eq` random band gains."""
    pieces = []
    for index, (_, x, _) in enumerate(songs):
        start = int(rng.integers(0, length)) if len(x) > length else 0
        bounds = [(0, start)] if start > 0 else []
        bounds += [(a, min(a + length, len(x))) for a in range(start, len(x), length)]
        for a, b in bounds:
            if b - a < 16:
                continue
            stretch, shift = 1.0, 0
            if augment > 0.0 and rng.random() < augment:
                stretch = float(np.exp(rng.uniform(np.log(STRETCH_RANGE[0]), np.log(STRETCH_RANGE[1]))))
                shift = int(rng.integers(-MAX_BAND_SHIFT, MAX_BAND_SHIFT + 1))
            # Drawn only when asked for, so runs without it keep their excerpts.
            gains = random_eq(rng) if eq > 0.0 and rng.random() < eq else None
            pieces.append((index, a, b, stretch, shift, gains))
    order = rng.permutation(len(pieces))
    return [pieces[i] for i in order]


def materialise(songs, piece):
    """Features and targets of one excerpt, stretched, shifted and equalised as the piece says."""
    index, a, b, stretch, shift = piece[:5]
    gains = piece[5] if len(piece) > 5 else None
    _, x, y = songs[index]
    if stretch == 1.0 and shift == 0:
        if gains is None:
            return x[a:b], y[a:b]
        return equalise(np.asarray(x[a:b]), gains), y[a:b]
    # Output frame j shows the song at frame a + j / stretch (linear interpolation).
    position = a + np.arange(b - a) / stretch
    position = position[position <= len(x) - 1]
    low = np.floor(position).astype(np.int64)
    high = np.minimum(low + 1, len(x) - 1)
    frac = (position - low).astype(np.float32)[:, None]
    lo_frames, hi_frames = np.asarray(x[low]), np.asarray(x[high])
    stretched = lo_frames + (hi_frames - lo_frames) * frac
    if shift:
        # Edge bands are repeated into the space the shift opens.
        moved = np.empty_like(stretched)
        if shift > 0:
            moved[:, shift:] = stretched[:, :-shift]
            moved[:, :shift] = stretched[:, :1]
        else:
            moved[:, :shift] = stretched[:, -shift:]
            moved[:, shift:] = stretched[:, -1:]
        stretched = moved
    if gains is not None:
        stretched = equalise(stretched, gains)
    # Beats move with the stretch; the targets are laid again around their new frames.
    beat_frames = np.flatnonzero(y == 1.0) - beat_corpus.TARGET_FRAME_SHIFT
    times = (beat_frames - a) * stretch / beat_corpus.FRAME_RATE
    return stretched, beat_corpus.targets(times[times >= 0], len(stretched))


# Frames before a song's first beat and after its last one (the final chord ringing out) count
# this much more: the decoder tracks from the first to the last frame whose activation passes a
# small threshold, so a faint activation in a song's tail adds beats where there are none.
QUIET_WEIGHT = 4.0


def beat_span(y):
    """(first, last) frame of a song that may hold beats: from its first to its last beat target,
    widened by half the median beat period. None for a song without beats."""
    peaks = np.flatnonzero(np.asarray(y) == 1.0)
    if len(peaks) == 0:
        return None
    margin = 0.5 * float(np.median(np.diff(peaks))) if len(peaks) > 1 else 0.0
    return peaks[0] - margin, peaks[-1] + margin


def quiet_frames(span, piece, frames):
    """True for each of an excerpt's `frames` output frames that shows the song outside `span`."""
    a, stretch = piece[1], piece[3]
    if span is None:
        return np.ones(frames, dtype=bool)
    position = a + np.arange(frames) / stretch
    return (position < span[0]) | (position > span[1])


# The tempo head's classes: log-spaced beat tempi (BPM) from the first to the last, each about 6 %
# wide, beyond the generator's 50-300 so stretched excerpts stay inside.
TEMPO_BPM = (40.0, 330.0)
TEMPO_CLASSES = 36


def local_tempo(y):
    """The beat tempo (BPM) at each frame of a song from its beat targets: between two beats, 60 s
    over the mean of that interval and its neighbours (frame rounding would otherwise jitter fast
    tempi by a class); half a beat beyond the first and last beat the nearest interval's; NaN
    elsewhere and for a song with fewer than two beats."""
    frames = len(y)
    tempo = np.full(frames, np.nan, dtype=np.float32)
    peaks = np.flatnonzero(np.asarray(y) == 1.0)
    if len(peaks) < 2:
        return tempo
    intervals = np.diff(peaks).astype(np.float64)
    padded = np.concatenate([intervals[:1], intervals, intervals[-1:]])
    period = (padded[:-2] + padded[1:-1] + padded[2:]) / 3.0
    for k, p in enumerate(period):
        tempo[peaks[k]:peaks[k + 1]] = 60.0 * beat_corpus.FRAME_RATE / p
    before = max(0, int(peaks[0] - period[0] / 2))
    tempo[before:peaks[0]] = 60.0 * beat_corpus.FRAME_RATE / period[0]
    after = min(frames, int(peaks[-1] + period[-1] / 2) + 1)
    tempo[peaks[-1]:after] = 60.0 * beat_corpus.FRAME_RATE / period[-1]
    return tempo


def tempo_classes(bpm):
    """Class index of each tempo (nearest on the log scale, clipped to the range); -1 for NaN."""
    bpm = np.asarray(bpm, dtype=np.float64)
    lo, hi = np.log(TEMPO_BPM[0]), np.log(TEMPO_BPM[1])
    known = np.isfinite(bpm)
    position = (np.log(np.where(known, bpm, TEMPO_BPM[0])) - lo) / (hi - lo) * (TEMPO_CLASSES - 1)
    classes = np.clip(np.round(position), 0, TEMPO_CLASSES - 1).astype(np.int64)
    return np.where(known, classes, -1)


def excerpt_tempo(tempo, piece, frames):
    """Tempo classes of an excerpt's output frames: a stretch by s divides the tempo by s."""
    a, stretch = piece[1], piece[3]
    position = np.minimum(np.round(a + np.arange(frames) / stretch).astype(np.int64), len(tempo) - 1)
    return tempo_classes(tempo[position] / stretch)


def batches(songs, pieces, batch_size, spans=None, tempi=None):
    """Pads each batch to its longest excerpt. The weight of each frame: 0 for the padding, more
    for beat frames and, given each song's beat span, for frames outside it. Given each song's
    local tempo, a fourth tensor holds the frames' tempo classes (-1: none, and padding)."""
    for i in range(0, len(pieces), batch_size):
        group = [(piece, *materialise(songs, piece)) for piece in pieces[i:i + batch_size]]
        longest = max(len(x) for _, x, _ in group)
        xs = np.zeros((len(group), longest, beat_corpus.BANDS), dtype=np.float32)
        ys = np.zeros((len(group), longest), dtype=np.float32)
        weight = np.zeros((len(group), longest), dtype=np.float32)
        for k, (piece, x, y) in enumerate(group):
            xs[k, :len(x)] = x
            ys[k, :len(y)] = y
            quiet = None if spans is None else quiet_frames(spans[piece[0]], piece, len(y))
            weight[k, :len(y)] = frame_weights(y, quiet)
        if tempi is None:
            yield torch.from_numpy(xs), torch.from_numpy(ys), torch.from_numpy(weight)
            continue
        classes = np.full((len(group), longest), -1, dtype=np.int64)
        for k, (piece, _, y) in enumerate(group):
            classes[k, :len(y)] = excerpt_tempo(tempi[piece[0]], piece, len(y))
        yield torch.from_numpy(xs), torch.from_numpy(ys), torch.from_numpy(weight), torch.from_numpy(classes)


def frame_weights(y, quiet=None):
    # Beat frames are rare (about one in 40): weight them up so the network does not learn silence.
    weight = 1.0 + 4.0 * np.asarray(y, dtype=np.float32)
    if quiet is not None:
        weight = np.where(quiet, weight * QUIET_WEIGHT, weight).astype(np.float32)
    return weight


def weighted_loss(logits, y, weight):
    loss = nn.functional.binary_cross_entropy_with_logits(logits, y, weight=weight, reduction="sum")
    return loss / weight.sum().clamp(min=1.0)


def tempo_loss(logits, classes):
    """Cross-entropy of the tempo head over the frames that have a tempo class."""
    loss = nn.functional.cross_entropy(logits, classes, ignore_index=-1, reduction="sum")
    return loss / (classes >= 0).sum().clamp(min=1)


def evaluate_loss(model, songs, tempo=False):
    """The beat loss over the songs, or with `tempo` the tempo head's, frame-weighted."""
    model.eval()
    total, count = 0.0, 0
    with torch.no_grad():
        for _, x, y in songs:
            features = torch.from_numpy(np.array(x)).unsqueeze(0)
            if tempo:
                classes = torch.from_numpy(tempo_classes(local_tempo(y))).unsqueeze(0)
                total += float(tempo_loss(model.both(features)[1], classes)) * len(x)
                count += len(x)
                continue
            logits = model(features)
            target = torch.from_numpy(y).unsqueeze(0)
            weight = torch.from_numpy(frame_weights(y, quiet_frames(beat_span(y), (0, 0, len(y), 1.0, 0), len(y))))
            total += float(weighted_loss(logits, target, weight.unsqueeze(0))) * len(x)
            count += len(x)
    return total / max(count, 1)


def snapshot(model):
    """A copy of the model's weights and buffers, to come back to the best epoch."""
    return {k: v.clone() for k, v in model.state_dict().items()}


def development_score(model, folders, args, log):
    """Mean beat F over the development corpora of the network as the program runs it (exported,
    then tracked and decoded by lyrovant-cli), with each corpus's F, AMLt and tempo share logged."""
    import evaluate_beats
    with tempfile.TemporaryDirectory(prefix="beat-development-") as folder:
        path = os.path.join(folder, "beats.onnx")
        export_onnx(model, path)
        model.eval()
        scores = []
        for corpus in folders:
            result = evaluate_beats.evaluate(corpus, args.cli, path, args.workers, trackers=["network"])
            figures = result["table"]["network"]["all"]
            scores.append(figures["F"])
            # A song the tracker fails on scores 0; say so, or a broken export looks like a bad epoch.
            failed = result["failures"]["network"]
            log("  development %s  F %.3f  AMLt %.3f  tempo %.3f%s"
                % (os.path.basename(os.path.normpath(corpus)), figures["F"], figures["AMLt"],
                   result["tempo_found"]["network"],
                   "  (%d songs failed, first: %s)" % (failed, result["errors"][0]) if failed else ""))
    return float(np.mean(scores))


def train(songs, args, log=print, repeats=None):
    """The trained network. `repeats` maps a song's name to how many times its excerpts come in
    each epoch (default once); validation songs are drawn before, so no copy of one trains."""
    seed_everything(args.seed)
    torch.set_num_threads(args.threads)
    train_songs, valid_songs = split_songs(songs, args.validation, args.seed)
    if repeats:
        train_songs = [song for song in train_songs for _ in range(repeats.get(song[0], 1))]

    model = BeatNet(tempo_classes=TEMPO_CLASSES if args.tempo_weight > 0 else 0)
    if args.init:
        # Training goes on from a network: it keeps the standardisation its weights were made for.
        load_onnx_weights(model, args.init)
    else:
        mean, std = band_statistics(train_songs)
        model.band_mean.copy_(torch.from_numpy(mean))
        model.band_scale.copy_(torch.from_numpy(1.0 / np.maximum(std, 1e-3)))

    spans = [beat_span(y) for _, _, y in train_songs]
    tempi = [local_tempo(y) for _, _, y in train_songs] if model.tempo_head is not None else None
    head_only = args.tempo_head_only
    if head_only:
        # The beat network stays as it is (its beats, and so its figures, do not move); only the
        # tempo head learns to read the shared layers.
        for name, parameter in model.named_parameters():
            parameter.requires_grad_(name.startswith("tempo_head."))
    optimiser = torch.optim.Adam([p for p in model.parameters() if p.requires_grad], lr=args.learning_rate)
    rng = np.random.default_rng(args.seed)
    # Learning rate per step: a short linear warm-up, then a cosine down to 2 % of the peak.
    total_frames = sum(len(x) for _, x, _ in train_songs)
    total_steps = max(1, args.epochs * -(-total_frames // (args.excerpt_frames * args.batch_size)))
    warmup = max(1, total_steps // 50)

    def rate(step):
        if step < warmup:
            return (step + 1) / warmup
        progress = min(1.0, (step - warmup) / max(1, total_steps - warmup))
        return 0.02 + 0.98 * 0.5 * (1.0 + np.cos(np.pi * progress))

    schedule = torch.optim.lr_scheduler.LambdaLR(optimiser, rate)
    best_state, best_loss = None, float("inf")
    # With development corpora the best epoch is the one whose decoded beats score best there:
    # the validation loss favoured early epochs, before the tempo head had shaped the network.
    development = list(args.development or [])
    best_score = -1.0
    log("training on %d songs (%d validation), %d weights" % (len(train_songs), len(valid_songs), parameter_count(model)))
    if args.init and valid_songs and not head_only:
        # The starting network is a candidate too: further training must earn its place.
        best_loss = evaluate_loss(model, valid_songs)
        best_state = snapshot(model)
        log("starting network %s  validation loss %.4f" % (os.path.basename(args.init), best_loss))
        if development:
            best_score = development_score(model, development, args, log)

    for epoch in range(1, args.epochs + 1):
        # A frozen beat network runs without dropout, as it will in the program.
        model.train(not head_only)
        started, total, tempo_total, steps = time.time(), 0.0, 0.0, 0
        pieces = excerpts(train_songs, args.excerpt_frames, rng, args.augment, args.eq)
        for x, y, weight, *classes in batches(train_songs, pieces, args.batch_size, spans, tempi):
            optimiser.zero_grad()
            if classes:
                logits, tempo_logits = model.both(x)
                beat_loss = weighted_loss(logits, y, weight)
                extra = tempo_loss(tempo_logits, classes[0])
                tempo_total += float(extra)
                loss = beat_loss + args.tempo_weight * extra
            else:
                loss = beat_loss = weighted_loss(model(x), y, weight)
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            optimiser.step()
            schedule.step()
            total += float(beat_loss)
            steps += 1
        train_loss = total / max(steps, 1)
        # Without validation songs the best epoch is chosen by the training loss; with only the
        # tempo head learning, by the head's own loss.
        if head_only:
            train_loss = tempo_total / max(steps, 1)
        valid_loss = evaluate_loss(model, valid_songs, tempo=head_only) if valid_songs else train_loss
        log("epoch %d/%d  train loss %.4f  validation loss %s%s  %.0f s"
            % (epoch, args.epochs, train_loss, "%.4f" % valid_loss if valid_songs else "-",
               "  tempo loss %.4f" % (tempo_total / max(steps, 1)) if tempi is not None else "",
               time.time() - started))
        if development:
            if epoch >= args.development_from:
                score = development_score(model, development, args, log)
                if score > best_score:
                    best_score = score
                    best_state = snapshot(model)
        elif valid_loss < best_loss:
            best_loss = valid_loss
            best_state = snapshot(model)
        if args.checkpoints:
            export_onnx(model, os.path.join(args.checkpoints, "epoch_%02d.onnx" % epoch))

    if best_state is None:  # every epoch came before --development-from: the last one stands
        best_state = snapshot(model)
    model.load_state_dict(best_state)
    model.eval()
    return model


def export_onnx(model, path):
    """Writes the ONNX model through a temporary file in the target's folder; returns its size."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    wrapper = ExportWrapper(model).eval()
    example = torch.zeros(1, 200, beat_corpus.BANDS, 1)
    handle, temporary = tempfile.mkstemp(suffix=".onnx.tmp", dir=folder)
    os.close(handle)
    try:
        outputs = ["beats"] if model.tempo_head is None else ["beats", "tempo"]
        torch.onnx.export(wrapper, example, temporary, input_names=["input"], output_names=outputs,
                          dynamic_axes={"input": {1: "frames"}, **{name: {1: "frames"} for name in outputs}},
                          opset_version=13, do_constant_folding=True)
        check_onnx(temporary)
        size = os.path.getsize(temporary)
        if size >= MAX_MODEL_BYTES:
            raise RuntimeError("the exported network has %d bytes, more than %d" % (size, MAX_MODEL_BYTES))
        os.chmod(temporary, 0o644)  # mkstemp makes it private; the model is ordinary data
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)
    return size


def check_onnx(path):
    """Raises unless the file has the program's input and output form."""
    import onnx
    model = onnx.load(path)
    onnx.checker.check_model(model)

    def dims(value):
        return [d.dim_param if d.dim_param else d.dim_value for d in value.type.tensor_type.shape.dim]

    inputs = [i for i in model.graph.input if i.name not in {t.name for t in model.graph.initializer}]
    outputs = [o.name for o in model.graph.output]
    if [i.name for i in inputs] != ["input"] or outputs not in (["beats"], ["beats", "tempo"]):
        raise RuntimeError("network names: inputs %s, outputs %s" % ([i.name for i in inputs], outputs))
    if dims(inputs[0]) != [1, "frames", beat_corpus.BANDS, 1] or dims(model.graph.output[0]) != [1, "frames"]:
        raise RuntimeError("network shapes: input %s, output %s" % (dims(inputs[0]), dims(model.graph.output[0])))
    if len(outputs) == 2 and dims(model.graph.output[1]) != [1, "frames", TEMPO_CLASSES]:
        raise RuntimeError("network shapes: tempo output %s" % dims(model.graph.output[1]))


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--corpus", required=True, action="append", metavar="FOLDER[:TIMES]",
                   help="training corpus folder (corpus.tsv, audio, .beats); repeatable; with :TIMES its "
                        "songs come TIMES times in each epoch (a few recordings beside many synthesized songs)")
    p.add_argument("--out", default=DEFAULT_OUT, help="ONNX file to write (default: %(default)s)")
    p.add_argument("--cli", default=beat_corpus.default_cli(), help="lyrovant-cli (default: $LYROVANT_CLI or build/bin)")
    p.add_argument("--epochs", type=int, default=8)
    p.add_argument("--batch-size", type=int, default=8)
    p.add_argument("--excerpt-frames", type=int, default=1024, help="training excerpt length in frames")
    p.add_argument("--learning-rate", type=float, default=2e-3)
    p.add_argument("--augment", type=float, default=0.5,
                   help="share of training excerpts stretched in time and shifted in frequency")
    p.add_argument("--eq", type=float, default=0.0,
                   help="share of training excerpts given a random level and spectral balance (0: none)")
    p.add_argument("--tempo-weight", type=float, default=0.0,
                   help="weight of the tempo-class loss beside the beat loss (0: no tempo head)")
    p.add_argument("--tempo-head-only", action="store_true",
                   help="train only the tempo head of the --init network; its beat output stays as it is")
    p.add_argument("--validation", type=float, default=0.05, help="fraction of songs kept for validation")
    p.add_argument("--development", action="append", default=None, metavar="CORPUS",
                   help="held-out-like corpus (repeatable; never the test sets): keep the epoch whose decoded "
                        "beats reach the best mean F there instead of the lowest validation loss")
    p.add_argument("--development-from", type=int, default=1, metavar="EPOCH",
                   help="score the development corpora from this epoch on (earlier ones are not kept)")
    p.add_argument("--checkpoints", default=None, metavar="FOLDER", help="also write each epoch's network here")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--init", default=None, metavar="MODEL.onnx",
                   help="go on training from this network (one this script exported) instead of random weights")
    p.add_argument("--threads", type=int, default=os.cpu_count() or 1, help="CPU threads for training")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="feature extractions in parallel")
    args = p.parse_args(argv)
    if args.epochs < 1 or args.batch_size < 1 or args.excerpt_frames < 16 or not 0.0 <= args.validation < 1.0 \
            or not 0.0 <= args.augment <= 1.0 or not 0.0 <= args.eq <= 1.0 or args.tempo_weight < 0.0:
        p.error("epochs and batch size must be positive, excerpts at least 16 frames, "
                "validation in [0, 1), augment and eq in [0, 1], tempo weight not negative")
    try:
        args.corpus = [corpus_and_times(c) for c in args.corpus]
    except ValueError as e:
        p.error(str(e))
    if args.init and not os.path.isfile(args.init):
        p.error("no such network: %s" % args.init)
    if args.tempo_head_only and (not args.init or args.tempo_weight <= 0.0):
        p.error("--tempo-head-only needs --init and a tempo weight above 0")
    missing = [d for d in args.development or [] if not os.path.isdir(d)]
    if missing:
        p.error("no such development corpus: %s" % missing[0])
    return args


def corpus_and_times(text):
    """(folder, times) of a --corpus value FOLDER[:TIMES]."""
    folder, colon, times = text.rpartition(":")
    if not colon or not times.isdigit():
        return text, 1
    if int(times) < 1:
        raise ValueError("a corpus must come at least once: %s" % text)
    return folder, int(times)


def load_corpora(corpora, cli, workers):
    """(songs, repeats) of every (folder, times): the songs in order, each named after its folder
    too (generated corpora all count from song_00000), and each song's times."""
    songs, repeats = [], {}
    for folder, times in corpora:
        for name, x, y in beat_corpus.load_songs(folder, cli, workers):
            name = "%s/%s" % (os.path.basename(os.path.normpath(folder)), name)
            if name in repeats:
                raise beat_corpus.CorpusError("two corpora hold a song named %s" % name)
            repeats[name] = times
            songs.append((name, x, y))
    return songs, repeats


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        started = time.time()
        songs, repeats = load_corpora(args.corpus, args.cli, args.workers)
        if not songs:
            raise beat_corpus.CorpusError("the corpus %s has no songs" % ", ".join(f for f, _ in args.corpus))
        print("features of %d songs (%.0f min of audio) in %.0f s"
              % (len(songs), sum(len(x) for _, x, _ in songs) / beat_corpus.FRAME_RATE / 60, time.time() - started))
        model = train(songs, args, repeats=repeats)
        size = export_onnx(model, args.out)
    except (beat_corpus.CorpusError, RuntimeError) as e:
        print("train_beats: %s" % e, file=sys.stderr)
        return 1
    print("wrote %s (%d bytes) in %.0f s" % (args.out, size, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
