#!/usr/bin/python3
"""Trains the built-in 4-stem separation network on a separation corpus (tools/corpus/
generate_corpus.py --stems 4) and writes it in the raw-audio form the program loads.

    train_separation.py --corpus DIR [--dev DIR] --out assets4.dat [--steps 6000] [--batch 8]
        [--seconds 3] [--threads 6] [--loaders 3] [--width 256] [--seed 1] [--lr 1e-3] [--init MODEL.pt]
        [--stem-weights 1,1,1,1]

Each step draws `batch` excerpts of `seconds` from random songs, gives every stem a random gain
(the mix is rebuilt as their sum, so it stays their sum) and swaps the channels of half of them.
The loss is the L1 distance of the masked mixture's magnitudes to those of Bass, Drums and Vocals,
plus that of what the masks leave to "the rest" (--stem-weights scales each stem's term). With
--dev the step with the lowest loss on fixed development excerpts is kept. The checkpoint
(`--out` + ".pt") holds the weights for --init.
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
import separation_network as sn  # noqa: E402

ALL_STEMS = ["Bass", "Drums", "Vocals", "the rest"]


class Song:
    """One song of the corpus: its stem files, read excerpt by excerpt."""

    def __init__(self, folder):
        self.folder = folder
        self.files = [os.path.join(folder, name + ".wav") for name in ALL_STEMS]
        for f in self.files:
            if not os.path.isfile(f):
                raise FileNotFoundError("missing stem file %s" % f)
        with wave.open(self.files[0]) as w:
            if w.getframerate() != sn.RATE or w.getnchannels() != 2 or w.getsampwidth() != 2:
                raise ValueError("%s is not 44.1 kHz 16-bit stereo" % self.files[0])
            self.length = w.getnframes()

    def excerpt(self, start, n):
        """{4, 2, n} float32: the stems from `start`, zero-padded past the end."""
        out = np.zeros((len(ALL_STEMS), 2, n), dtype=np.float32)
        for i, f in enumerate(self.files):
            with wave.open(f) as w:
                w.setpos(min(start, w.getnframes()))
                x = np.frombuffer(w.readframes(n), dtype="<i2").reshape(-1, 2).T / 32768.0
            out[i, :, :x.shape[1]] = x
        return out


def songs_of(corpus):
    folders = sorted(os.path.join(corpus, d) for d in os.listdir(corpus) if d.endswith(".stems"))
    if not folders:
        raise FileNotFoundError("no songs with stems in %s (generate_corpus.py --stems 4 makes them)" % corpus)
    return [Song(f) for f in folders]


def magnitudes_of(stems):
    """Magnitude spectra of the mix {B, 2, BINS, frames} and of every stem {B, 4, 2, BINS, frames}
    of stems {B, 4, 2, n}. The transform is linear, so the mix's spectrum is the sum of the
    stems' and one transform of the stems serves both."""
    b, s, c, n = stems.shape
    spec = sn.spectra(stems.reshape(b * s, c, n))
    spec = spec.reshape(b, s, c, spec.shape[-2], spec.shape[-1])
    return spec.sum(dim=1).abs(), spec.abs()


def draw_batch(songs, rng, batch, n, augment=True):
    """The magnitudes (magnitudes_of) of `batch` excerpts of random songs."""
    stems = []
    for _ in range(batch):
        song = rng.choice(songs)
        x = song.excerpt(rng.randrange(max(1, song.length - n)), n)
        if augment:
            x *= np.array([rng.uniform(0.3, 1.5) for _ in ALL_STEMS], dtype=np.float32)[:, None, None]
            if rng.random() < 0.5:
                x = x[:, ::-1].copy()
        stems.append(x)
    return magnitudes_of(torch.tensor(np.stack(stems)))


class Batches(torch.utils.data.Dataset):
    """Step i's batch, drawn from a random stream of its own: worker processes prepare the
    batches (reading and transforming take most of a step) and the network sees the same batches
    however many of them there are."""

    def __init__(self, songs, seed, steps, batch, n):
        self.songs, self.seed, self.steps, self.batch, self.n = songs, seed, steps, batch, n

    def __len__(self):
        return self.steps

    def __getitem__(self, i):
        return draw_batch(self.songs, random.Random(self.seed * 1000003 + i), self.batch, self.n)


def one_thread_per_worker(_):
    torch.set_num_threads(1)


def loss_of(net, mix, stems, weights=(1.0, 1.0, 1.0, 1.0)):
    """L1 distance of the masked mixture's magnitudes to Bass, Drums and Vocals, plus that of what
    the masks leave to "the rest", each stem's term scaled by its weight. The masks are real and
    non-negative, so a masked magnitude is the mask times the mixture's magnitude and no complex
    spectrum is needed."""
    masks = net(mix)  # {B, 3, BINS, frames}
    named = (masks.unsqueeze(2) * mix.unsqueeze(1) - stems[:, :3]).abs().mean(dim=(0, 2, 3, 4))
    rest = ((1.0 - masks.sum(dim=1)).abs().unsqueeze(1) * mix - stems[:, 3]).abs().mean()
    w = torch.tensor(weights, dtype=named.dtype)
    return (named * w[:3]).mean() + rest * w[3]


def weights_of(net):
    return {k: v.clone() for k, v in net.state_dict().items()}


def dev_loss_of(net, dev_batches, weights):
    net.eval()
    with torch.no_grad():
        return float(np.mean([loss_of(net, m, s, weights).item() for m, s in dev_batches]))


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
    p.add_argument("--stem-weights", default="1,1,1,1",
                   help="the loss's weight of Bass, Drums, Vocals and the rest (e.g. 1,2,1,1 favours drums)")
    args = p.parse_args(argv)
    try:
        args.stem_weights = tuple(float(w) for w in args.stem_weights.split(","))
    except ValueError:
        args.stem_weights = ()
    if len(args.stem_weights) != len(ALL_STEMS) or min(args.stem_weights) < 0 or max(args.stem_weights) <= 0:
        p.error("--stem-weights takes four weights >= 0, not all 0, for %s" % ", ".join(ALL_STEMS))
    if args.steps < 1 or args.batch < 1 or args.threads < 1 or args.loaders < 0 or args.width < 8 \
            or not 0.5 <= args.seconds <= 8.0:
        p.error("need --steps, --batch, --threads >= 1, --loaders >= 0, --width >= 8 and 0.5 <= --seconds <= 8")
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    try:
        songs = songs_of(args.corpus)
        dev = songs_of(args.dev) if args.dev else None
    except (OSError, ValueError) as e:
        print("train_separation: %s" % e, file=sys.stderr)
        return 2
    n = int(args.seconds * sn.RATE)
    net = sn.MaskNetwork(width=args.width)
    if args.init:
        try:
            state = torch.load(args.init)
            width = state["inp.weight"].shape[0]
            if width != args.width:
                raise ValueError("it holds a network of --width %d" % width)
            net.load_state_dict(state)
        except (OSError, RuntimeError, KeyError, ValueError) as e:
            print("train_separation: cannot start from %s with --width %d: %s" % (args.init, args.width, e),
                  file=sys.stderr)
            return 2
    print("%d songs, %d development songs, %d weights" % (len(songs), len(dev) if dev else 0, sn.parameter_count(net)))
    dev_batches = [draw_batch(dev, random.Random(args.seed + 1000 + i), args.batch, n, augment=False)
                   for i in range(4)] if dev else []

    opt = torch.optim.Adam(net.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr, total_steps=args.steps, pct_start=0.1)
    best = (float("inf"), None, 0)
    if args.init and dev_batches:
        # A continued run keeps the network it started from unless a later step does better on dev.
        dev_loss = dev_loss_of(net, dev_batches, args.stem_weights)
        best = (dev_loss, weights_of(net), 0)
        print("step 0  dev %.5f" % dev_loss, flush=True)
    started, running = time.time(), []
    batches = torch.utils.data.DataLoader(Batches(songs, args.seed, args.steps, args.batch, n), batch_size=None,
                                          num_workers=args.loaders, worker_init_fn=one_thread_per_worker)
    for step, (mix, stems) in enumerate(batches, start=1):
        net.train()
        loss = loss_of(net, mix, stems, args.stem_weights)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        sched.step()
        running.append(loss.item())
        if step % args.check_every == 0 or step == args.steps:
            line = "step %d  loss %.5f" % (step, float(np.mean(running)))
            running = []
            if dev_batches:
                dev_loss = dev_loss_of(net, dev_batches, args.stem_weights)
                line += "  dev %.5f" % dev_loss
                if dev_loss < best[0]:
                    best = (dev_loss, weights_of(net), step)
            print(line + "  %.0f s" % (time.time() - started), flush=True)

    if best[1] is not None:
        net.load_state_dict(best[1])
        print("kept step %d (dev %.5f)" % (best[2], best[0]))
    torch.save(net.state_dict(), args.out + ".pt")
    tmp = args.out + ".tmp"
    sn.export(net, tmp)
    os.replace(tmp, args.out)
    print("wrote %s" % args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
