#!/usr/bin/python3
"""Trains the built-in 4-stem separation network on a separation corpus (tools/corpus/
generate_corpus.py --stems 4) and writes it in the raw-audio form the program loads.

    train_separation.py --corpus DIR [--dev DIR] --out assets4.dat [--steps 6000] [--batch 8]
        [--seconds 3] [--threads 6] [--loaders 3] [--width 256] [--seed 1] [--lr 1e-3]
        [--init MODEL.pt|assets4.dat] [--stem-weights 1,1,1,1] [--real DIR] [--real-share 0.5]
        [--blend 0.5,0.75,1] [--like-recordings 0.6] [--no-voice-share 0.2] [--real-stems vocals,rest]
        [--train-only vocals]

Each step draws `batch` excerpts of `seconds` from random songs, gives every stem a random gain
(the mix is rebuilt as their sum, so it stays their sum) and swaps the channels of half of them.
The loss is the L1 distance of the masked mixture's magnitudes to those of Bass, Drums and Vocals,
plus that of what the masks leave to "the rest" (--stem-weights scales each stem's term). With
--dev the step with the lowest loss on fixed development excerpts is kept. The checkpoint
(`--out` + ".pt") holds the weights for --init; --init also reads a model file export() wrote.

--real adds produced recordings with stems (tools/realdev/build_multitracks.py's folders):
`--real-share` of the excerpts come from them, some with every stem from another song
(REMIX_SHARE). Each song's stretch from 60 % to 80 % of its length (DEV_SLICE) is never trained on:
it is the development part (half its excerpts without their vocals), and the kept step is the one
with the lowest sum of the synthesized and the real development losses, each relative to its first
figure (the real songs are louder, so their loss would outweigh the other). Whenever a step is
kept, the checkpoint is written, so a run stopped early leaves the best step so far. With --init,
--blend mixes the kept weights with those the run started from, (1 - a) start + a kept, for each
share a given, and keeps the mixture with the best development score (a = 1 is the kept step
itself): a little of the start holds on to what it knew. `--real-share 0` trains on no recording:
the real songs' development slices then only choose the step, as songs the network never heard.
`--like-recordings` of the synthesized excerpts are made to sound more like recordings
(separation_augment) and every excerpt plays at a level from -10 to +4 dB; `--no-voice-share`
of all excerpts lose their vocals, so that "Vocals" learns to be silent. Both default to
WIDEN_SHARE and NO_VOICE_SHARE with --real and to none without it, and either works without --real.
`--real-stems` names the stems the real excerpts teach (bass, drums, vocals, rest; all by default):
the other stems' terms of the loss are 0 on those excerpts, so that a few recordings' drums, say,
do not steer the masks while their voices still teach "Vocals". The development losses weigh
every stem. `--train-only` (bass, drums or vocals) trains that stem's rows of the last projection
alone, every other weight held as it started (with --init: the other masks change only where
share_of_mix scales them); the run ends by printing the largest change of a held weight, 0.
Worker processes (--loaders) read and transform the batches while the network trains; each step's
batch comes from a random stream of its own. Seeds are fixed: the same corpus, options and thread
count give the same network, however many loaders prepared its batches.
"""

import argparse
import os
import random
import sys
import time
import wave

import numpy as np
import torch

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import separation_augment as sa  # noqa: E402
import separation_network as sn  # noqa: E402

ALL_STEMS = ["Bass", "Drums", "Vocals", "the rest"]
VOCALS = ALL_STEMS.index("Vocals")
DEV_SLICE = (0.6, 0.8)
REMIX_SHARE = 0.3
WIDEN_SHARE = 0.6
NO_VOICE_SHARE = 0.2
STEM_WORDS = ["bass", "drums", "vocals", "rest"]  # --real-stems' names of ALL_STEMS
MASK_WORDS = STEM_WORDS[:len(sn.STEMS)]  # --train-only's names of the masks, in the network's order


def samples_of(raw, width):
    """16- or 24-bit little-endian PCM as floats in [-1, 1)."""
    if width == 2:
        return np.frombuffer(raw, dtype="<i2") / 32768.0
    b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
    return ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8 >> 8) / 8388608.0


class Song:
    """One song of the corpus: its stem files, read excerpt by excerpt."""

    def __init__(self, folder):
        self.folder = folder
        self.files = [os.path.join(folder, name + ".wav") for name in ALL_STEMS]
        for f in self.files:
            if not os.path.isfile(f):
                raise FileNotFoundError("missing stem file %s" % f)
        with wave.open(self.files[0]) as w:
            if w.getframerate() != sn.RATE or w.getnchannels() != 2 or w.getsampwidth() not in (2, 3):
                raise ValueError("%s is not 44.1 kHz 16- or 24-bit stereo" % self.files[0])
            self.length = w.getnframes()

    def excerpt(self, start, n):
        """{4, 2, n} float32: the stems from `start`, zero-padded past the end."""
        out = np.zeros((len(ALL_STEMS), 2, n), dtype=np.float32)
        for i, f in enumerate(self.files):
            with wave.open(f) as w:
                w.setpos(min(start, w.getnframes()))
                x = samples_of(w.readframes(n), w.getsampwidth()).reshape(-1, 2).T
            out[i, :, :x.shape[1]] = x
        return out


def songs_of(corpus):
    folders = sorted(os.path.join(corpus, d) for d in os.listdir(corpus) if d.endswith(".stems"))
    if not folders:
        raise FileNotFoundError("no songs with stems in %s (generate_corpus.py --stems 4 makes them)" % corpus)
    return [Song(f) for f in folders]


class Span:
    """Excerpts of a song that lie wholly within [begin, end) samples."""

    def __init__(self, song, begin, end):
        self.song, self.begin, self.end = song, begin, end

    def excerpt(self, rng, n):
        return self.song.excerpt(self.begin + rng.randrange(max(1, self.end - self.begin - n)), n)


def real_spans(songs, n):
    """(training spans, development spans): DEV_SLICE of every song is development only."""
    train, dev = [], []
    for song in songs:
        lo, hi = (int(f * song.length) for f in DEV_SLICE)
        train += [Span(song, 0, lo), Span(song, hi, song.length)]
        dev.append(Span(song, lo, hi))
    return [s for s in train if s.end - s.begin >= n], dev


def real_excerpt(spans, rng, n):
    """One excerpt of the training spans; REMIX_SHARE of them take every stem from a span of its own."""
    weights = [s.end - s.begin for s in spans]
    pick = lambda: rng.choices(spans, weights=weights)[0]  # noqa: E731
    if rng.random() >= REMIX_SHARE:
        return pick().excerpt(rng, n)
    return np.stack([pick().excerpt(rng, n)[i] for i in range(len(ALL_STEMS))])


def magnitudes_of(stems):
    """Magnitude spectra of the mix {B, 2, BINS, frames} and of every stem {B, 4, 2, BINS, frames}
    of stems {B, 4, 2, n}. The transform is linear, so the mix's spectrum is the sum of the
    stems' and one transform of the stems serves both."""
    b, s, c, n = stems.shape
    spec = sn.spectra(stems.reshape(b * s, c, n))
    spec = spec.reshape(b, s, c, spec.shape[-2], spec.shape[-1])
    return spec.sum(dim=1).abs(), spec.abs()


def draw_batch(songs, rng, batch, n, augment=True, real=(), real_share=0.0, like_share=0.0, no_voice_share=0.0,
               real_taught=None):
    """The magnitudes (magnitudes_of) of `batch` excerpts of random songs, `real_share` of them
    from the real training spans `real`; with `augment`, `like_share` of the synthesized ones made
    to sound like recordings and `no_voice_share` of all without their vocals. With `real_taught`
    (a weight per stem for the real excerpts) a third tensor {B, 4} gives each excerpt's weights,
    1 for the synthesized ones."""
    stems, taught = [], []
    for _ in range(batch):
        if real and rng.random() < real_share:
            x = real_excerpt(real, rng, n)
            taught.append(real_taught)
        else:
            taught.append((1.0,) * len(ALL_STEMS))
            song = rng.choice(songs)
            x = song.excerpt(rng.randrange(max(1, song.length - n)), n)
            if augment and like_share > 0 and rng.random() < like_share:
                x = sa.like_a_recording(x, rng)
        if augment:
            x *= np.array([rng.uniform(0.3, 1.5) for _ in ALL_STEMS], dtype=np.float32)[:, None, None]
            # Recordings are mastered louder than the synthesized songs: levels spread around both.
            if real or like_share > 0:
                x *= np.float32(10 ** (rng.uniform(-10, 4) / 20))
            if no_voice_share > 0 and rng.random() < no_voice_share:
                x[VOCALS] = 0.0
            if rng.random() < 0.5:
                x = x[:, ::-1].copy()
        stems.append(x)
    magnitudes = magnitudes_of(torch.tensor(np.stack(stems)))
    if real_taught is None:
        return magnitudes
    return magnitudes + (torch.tensor(taught, dtype=torch.float32),)


def real_dev_batches(spans, seed, batch, n, count=6):
    """Fixed development excerpts of the real songs' development spans, every other one without
    its vocals (a song without a voice must leave "Vocals" silent)."""
    out = []
    for i in range(count):
        rng = random.Random(seed + 2000 + i)
        x = np.stack([rng.choice(spans).excerpt(rng, n) for _ in range(batch)])
        x[1::2, VOCALS] = 0.0
        out.append(magnitudes_of(torch.tensor(x)))
    return out


class Batches(torch.utils.data.Dataset):
    """Step i's batch, drawn from a random stream of its own: worker processes prepare the
    batches (reading and transforming take most of a step) and the network sees the same batches
    however many of them there are."""

    def __init__(self, songs, seed, steps, batch, n, real=(), real_share=0.0, like_share=0.0, no_voice_share=0.0,
                 real_taught=None):
        self.songs, self.seed, self.steps, self.batch, self.n = songs, seed, steps, batch, n
        self.real, self.real_share, self.real_taught = real, real_share, real_taught
        self.like_share, self.no_voice_share = like_share, no_voice_share

    def __len__(self):
        return self.steps

    def __getitem__(self, i):
        return draw_batch(self.songs, random.Random(self.seed * 1000003 + i), self.batch, self.n,
                          real=self.real, real_share=self.real_share, like_share=self.like_share,
                          no_voice_share=self.no_voice_share, real_taught=self.real_taught)


def one_thread_per_worker(_):
    torch.set_num_threads(1)


def loss_of(net, mix, stems, weights=(1.0, 1.0, 1.0, 1.0), taught=None):
    """L1 distance of the masked mixture's magnitudes to Bass, Drums and Vocals, plus that of what
    the masks leave to "the rest", each stem's term scaled by its weight. The masks are real and
    non-negative, so a masked magnitude is the mask times the mixture's magnitude and no complex
    spectrum is needed. `taught` {B, 4} weighs each excerpt's stem terms (still divided by all B)."""
    masks = net(mix)  # {B, 3, BINS, frames}
    if taught is None:
        named = (masks.unsqueeze(2) * mix.unsqueeze(1) - stems[:, :3]).abs().mean(dim=(0, 2, 3, 4))
        rest = ((1.0 - masks.sum(dim=1)).abs().unsqueeze(1) * mix - stems[:, 3]).abs().mean()
    else:
        named = (masks.unsqueeze(2) * mix.unsqueeze(1) - stems[:, :3]).abs().mean(dim=(2, 3, 4))
        rest = ((1.0 - masks.sum(dim=1)).abs().unsqueeze(1) * mix - stems[:, 3]).abs().mean(dim=(1, 2, 3))
        named, rest = (named * taught[:, :3]).mean(dim=0), (rest * taught[:, 3]).mean()
    w = torch.tensor(weights, dtype=named.dtype)
    return (named * w[:3]).mean() + rest * w[3]


def weights_of(net):
    return {k: v.clone() for k, v in net.state_dict().items()}


def dev_loss_of(net, dev_batches, weights):
    if not dev_batches:
        return 0.0
    net.eval()
    with torch.no_grad():
        return float(np.mean([loss_of(net, m, s, weights).item() for m, s in dev_batches]))


def load_start(path, width):
    """The network to continue from: a checkpoint (.pt) or a model file export() wrote."""
    if path.endswith(".pt"):
        state = torch.load(path)
    else:
        state = sn.network_from_model(path).state_dict()
    found = state["inp.weight"].shape[0]
    if found != width:
        raise ValueError("it holds a network of --width %d" % found)
    net = sn.MaskNetwork(width=width)
    net.load_state_dict(state)
    return net


def blend(start, kept, share):
    # lerp gives either end exactly, and a weight the run held stays bit for bit what it was.
    return {k: torch.lerp(start[k], kept[k], share) for k in start}


def mask_rows(stem):
    """The rows of the last projection (out.weight, out.bias) that make `stem`'s mask."""
    rows = torch.zeros(len(sn.STEMS) * sn.BINS, dtype=torch.bool)
    rows[stem * sn.BINS:(stem + 1) * sn.BINS] = True
    return rows


def train_only(net, stem):
    """Holds every weight of net but those of `stem`'s mask rows: no other parameter takes a
    gradient (the trunk runs without one), and the other masks' rows of the last projection get
    gradients of 0, which Adam without weight decay turns into steps of exactly 0. Returns the
    parameters left to train."""
    for p in net.parameters():
        p.requires_grad_(False)
    rows = mask_rows(stem)
    for p in (net.out.weight, net.out.bias):
        p.requires_grad_(True)
        held = ~rows.reshape((-1,) + (1,) * (p.dim() - 1))
        p.register_hook(lambda grad, held=held: grad.masked_fill(held, 0.0))
    return [net.out.weight, net.out.bias]


def largest_held_change(net, start, stem):
    """The largest absolute change, from the weights `start`, of any weight train_only(net, stem) holds."""
    rows, worst = mask_rows(stem), 0.0
    for k, v in net.state_dict().items():
        held = (v - start[k])[~rows] if k in ("out.weight", "out.bias") else v - start[k]
        worst = max(worst, float(held.abs().max()) if held.numel() else 0.0)
    return worst


def best_blend(net, start, kept, shares, score_of):
    """(share, weights) of the blend of start and kept with the lowest score_of(net) (net holds
    each blend in turn and is left holding the chosen one)."""
    tried = []
    for share in sorted(set(shares) | {1.0}):
        net.load_state_dict(blend(start, kept, share))
        tried.append((score_of(net), share))
        print("blend %.2f  score %.5f" % (share, tried[-1][0]), flush=True)
    share = min(tried)[1]
    net.load_state_dict(blend(start, kept, share))
    return share, weights_of(net)


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--corpus", required=True)
    p.add_argument("--dev", default=None)
    p.add_argument("--out", required=True)
    p.add_argument("--steps", type=int, default=6000)
    p.add_argument("--batch", type=int, default=8)
    p.add_argument("--seconds", type=float, default=3.0)
    p.add_argument("--threads", type=int, default=6)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--lr", type=float, default=1e-3)
    p.add_argument("--init", default=None)
    p.add_argument("--check-every", type=int, default=250)
    p.add_argument("--loaders", type=int, default=3, help="worker processes preparing batches (0: none)")
    p.add_argument("--width", type=int, default=sn.WIDTH, help="the network's features per frame")
    p.add_argument("--real", default=None, help="a folder of produced recordings with stems")
    p.add_argument("--real-share", type=float, default=0.5, help="the share of excerpts from --real")
    p.add_argument("--blend", default=None, help="with --init: shares of the kept step to mix with the start")
    p.add_argument("--like-recordings", type=float, default=None,
                   help="the share of synthesized excerpts made to sound like recordings (with --real: %g, else 0)"
                   % WIDEN_SHARE)
    p.add_argument("--no-voice-share", type=float, default=None,
                   help="the share of excerpts without their vocals (with --real: %g, else 0)" % NO_VOICE_SHARE)
    p.add_argument("--stem-weights", default="1,1,1,1",
                   help="the loss's weight of Bass, Drums, Vocals and the rest (e.g. 1,2,1,1 favours drums)")
    p.add_argument("--real-stems", default=None,
                   help="the stems whose loss the --real excerpts train, of %s (default: all)" % ",".join(STEM_WORDS))
    p.add_argument("--train-only", default=None, choices=MASK_WORDS,
                   help="train only this stem's rows of the last projection; every other weight stays as it starts")
    args = p.parse_args(argv)
    if args.real_stems is not None:
        named = [w.strip().lower() for w in args.real_stems.split(",")]
        unknown = [w for w in named if w not in STEM_WORDS]
        if unknown:
            p.error("--real-stems takes stems of %s, not '%s'" % (", ".join(STEM_WORDS), args.real_stems))
        if not args.real:
            p.error("--real-stems needs --real")
        args.real_stems = tuple(1.0 if w in named else 0.0 for w in STEM_WORDS)
    try:
        args.stem_weights = tuple(float(w) for w in args.stem_weights.split(","))
    except ValueError:
        args.stem_weights = ()
    try:
        args.blend = [float(b) for b in args.blend.split(",")] if args.blend else []
    except ValueError:
        args.blend = [-1.0]
    if args.blend and (min(args.blend) < 0 or max(args.blend) > 1 or not args.init):
        p.error("--blend takes shares from 0 to 1 and needs --init")
    if len(args.stem_weights) != len(ALL_STEMS) or min(args.stem_weights) < 0 or max(args.stem_weights) <= 0:
        p.error("--stem-weights takes four weights >= 0, not all 0, for %s" % ", ".join(ALL_STEMS))
    if args.like_recordings is None:
        args.like_recordings = WIDEN_SHARE if args.real else 0.0
    if args.no_voice_share is None:
        args.no_voice_share = NO_VOICE_SHARE if args.real else 0.0
    if not 0.0 <= args.like_recordings <= 1.0 or not 0.0 <= args.no_voice_share <= 1.0:
        p.error("--like-recordings and --no-voice-share take shares from 0 to 1")
    if args.steps < 1 or args.batch < 1 or args.threads < 1 or args.loaders < 0 or args.width < 8 \
            or not 0.5 <= args.seconds <= 8.0 or not 0.0 <= args.real_share <= 1.0:
        p.error("need --steps, --batch, --threads >= 1, --loaders >= 0, --width >= 8, 0.5 <= --seconds <= 8 "
                "and 0 <= --real-share <= 1")
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    try:
        songs = songs_of(args.corpus)
        dev = songs_of(args.dev) if args.dev else None
        real = songs_of(args.real) if args.real else []
    except (OSError, ValueError) as e:
        print("train_separation: %s" % e, file=sys.stderr)
        return 2
    n = int(args.seconds * sn.RATE)
    real_train, real_dev = real_spans(real, n)
    if real and not real_train:
        print("train_separation: the songs in %s are too short for %g s excerpts" % (args.real, args.seconds),
              file=sys.stderr)
        return 2
    net = sn.MaskNetwork(width=args.width)
    if args.init:
        try:
            net = load_start(args.init, args.width)
        except Exception as e:  # a bad file raises whatever its reader raises: refuse it with a message
            print("train_separation: cannot start from %s with --width %d: %s" % (args.init, args.width, e),
                  file=sys.stderr)
            return 2
    print("%d songs, %d development songs, %d real songs (a share of %g of the excerpts), %d weights; "
          "%g of the synthesized excerpts like recordings, %g without vocals"
          % (len(songs), len(dev) if dev else 0, len(real), args.real_share if real else 0, sn.parameter_count(net),
             args.like_recordings, args.no_voice_share))
    start = weights_of(net) if args.init or args.train_only else None
    trained = list(net.parameters())
    if args.train_only:
        trained = train_only(net, MASK_WORDS.index(args.train_only))
        print("training only the %s mask's rows: %d weights" % (sn.STEMS[MASK_WORDS.index(args.train_only)],
                                                            sum(p.numel() for p in trained) // len(sn.STEMS)))
    if args.real_stems is not None:
        print("the real excerpts train %s" % ", ".join(s for s, t in zip(ALL_STEMS, args.real_stems) if t))
    dev_batches = [draw_batch(dev, random.Random(args.seed + 1000 + i), args.batch, n, augment=False)
                   for i in range(4)] if dev else []
    real_dev_set = real_dev_batches(real_dev, args.seed, args.batch, n) if real_dev else []

    first = []

    def dev_check():
        """(the score the kept step is chosen by, the line's text)."""
        losses = (dev_loss_of(net, dev_batches, args.stem_weights), dev_loss_of(net, real_dev_set, args.stem_weights))
        if not first:
            first.extend(losses)
        score = sum(loss / ref for loss, ref in zip(losses, first) if ref > 0)
        return score, "dev %.5f  real dev %.5f" % losses

    def keep(score, step):
        torch.save(net.state_dict(), args.out + ".pt")
        return score, weights_of(net), step

    opt = torch.optim.Adam(trained, lr=args.lr, weight_decay=0.0)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr, total_steps=args.steps, pct_start=0.1)
    best = (float("inf"), None, 0)
    checked = bool(dev_batches or real_dev_set)
    if args.init and checked:
        # A continued run keeps the network it started from unless a later step does better on dev.
        score, text = dev_check()
        best = keep(score, 0)
        print("step 0  " + text, flush=True)
    started, running = time.time(), []
    batches = torch.utils.data.DataLoader(Batches(songs, args.seed, args.steps, args.batch, n, real_train,
                                                  args.real_share, args.like_recordings, args.no_voice_share,
                                                  args.real_stems),
                                          batch_size=None, num_workers=args.loaders,
                                          worker_init_fn=one_thread_per_worker)
    for step, (mix, stems, *taught) in enumerate(batches, start=1):
        net.train()
        loss = loss_of(net, mix, stems, args.stem_weights, taught[0] if taught else None)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(trained, 5.0)
        opt.step()
        sched.step()
        running.append(loss.item())
        if step % args.check_every == 0 or step == args.steps:
            line = "step %d  loss %.5f" % (step, float(np.mean(running)))
            running = []
            if checked:
                score, text = dev_check()
                line += "  " + text
                if score < best[0]:
                    best = keep(score, step)
            print(line + "  %.0f s" % (time.time() - started), flush=True)

    if best[1] is not None:
        net.load_state_dict(best[1])
        print("kept step %d (development score %.5f)" % (best[2], best[0]))
        if args.blend and checked:
            share, _ = best_blend(net, start, best[1], args.blend, lambda _: dev_check()[0])
            print("kept a blend of %.2f of the kept step" % share)
    if args.train_only:
        print("largest change of a held weight: %g" % largest_held_change(net, start, MASK_WORDS.index(args.train_only)))
    torch.save(net.state_dict(), args.out + ".pt")
    tmp = args.out + ".tmp"
    sn.export(net, tmp)
    os.replace(tmp, args.out)
    print("wrote %s" % args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
