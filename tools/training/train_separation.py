#!/usr/bin/python3
"""Trains the built-in 4-stem separation network on a separation corpus (tools/corpus/
generate_corpus.py --stems 4) and writes it in the raw-audio form the program loads.

    train_separation.py --corpus DIR [--dev DIR] --out assets4.dat [--steps 6000] [--batch 8]
        [--seconds 3] [--threads 6] [--seed 1] [--lr 1e-3] [--init MODEL.pt]

Each step draws `batch` excerpts of `seconds` from random songs, gives every stem a random gain
(the mix is rebuilt as their sum, so it stays their sum) and swaps the channels of half of them.
The loss is the L1 distance of the masked mixture's magnitudes to those of Bass, Drums and Vocals,
plus that of what the masks leave to "the rest". With --dev the step with the lowest loss on fixed
development excerpts is kept. The checkpoint (`--out` + ".pt") holds the weights for --init.
Seeds are fixed: the same corpus, options and thread count give the same network.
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


def draw_batch(songs, rng, batch, n, augment=True):
    stems = []
    for _ in range(batch):
        song = rng.choice(songs)
        x = song.excerpt(rng.randrange(max(1, song.length - n)), n)
        if augment:
            x *= np.array([rng.uniform(0.3, 1.5) for _ in ALL_STEMS], dtype=np.float32)[:, None, None]
            if rng.random() < 0.5:
                x = x[:, ::-1].copy()
        stems.append(x)
    stems = torch.tensor(np.stack(stems))  # {B, 4, 2, n}
    return stems.sum(dim=1), stems


def loss_of(net, mix, stems):
    est = sn.separate_spectra(net, mix)  # {B, 3, 2, F, T}
    b, s, c, n = stems.shape
    truth = sn.spectra(stems.reshape(b * s, c, n)).reshape(b, s, c, sn.BINS, -1)
    named = (est.abs() - truth[:, :3].abs()).abs().mean()
    rest = ((sn.spectra(mix) - est.sum(dim=1)).abs() - truth[:, 3].abs()).abs().mean()
    return named + rest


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
    args = p.parse_args(argv)
    if args.steps < 1 or args.batch < 1 or args.threads < 1 or not 0.5 <= args.seconds <= 8.0:
        p.error("need --steps, --batch, --threads >= 1 and 0.5 <= --seconds <= 8")
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = random.Random(args.seed)
    try:
        songs = songs_of(args.corpus)
        dev = songs_of(args.dev) if args.dev else None
    except (OSError, ValueError) as e:
        print("train_separation: %s" % e, file=sys.stderr)
        return 2
    n = int(args.seconds * sn.RATE)
    net = sn.MaskNetwork()
    if args.init:
        net.load_state_dict(torch.load(args.init))
    print("%d songs, %d development songs, %d weights" % (len(songs), len(dev) if dev else 0, sn.parameter_count(net)))
    dev_batches = [draw_batch(dev, random.Random(args.seed + 1000 + i), args.batch, n, augment=False)
                   for i in range(4)] if dev else []

    opt = torch.optim.Adam(net.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr, total_steps=args.steps, pct_start=0.1)
    best = (float("inf"), None, 0)
    started, running = time.time(), []
    for step in range(1, args.steps + 1):
        net.train()
        mix, stems = draw_batch(songs, rng, args.batch, n)
        loss = loss_of(net, mix, stems)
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
                net.eval()
                with torch.no_grad():
                    dev_loss = float(np.mean([loss_of(net, m, s).item() for m, s in dev_batches]))
                line += "  dev %.5f" % dev_loss
                if dev_loss < best[0]:
                    best = (dev_loss, {k: v.clone() for k, v in net.state_dict().items()}, step)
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
