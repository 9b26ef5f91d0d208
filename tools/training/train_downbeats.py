#!/usr/bin/python3
"""Gives the built-in beat network a downbeat output, leaving its beats and tempo as they are.

The beat network's shared layers, its beat head and its tempo head stay frozen: their features
are computed without gradients for each training excerpt (stretched and equalised like the beat
network's own excerpts), and a small head learns on them which beats start a bar. The head is a few dilated convolutions over time (a receptive field of about six seconds:
where a bar starts needs more than one beat of context), then a 1x1 convolution to one logit.

The result is the --init network with one more output, "downbeats" float32 [1, frames] (0...1,
one value per frame): the head's nodes are added to that network's own graph, so every node and
weight of its "beats" and "tempo" outputs stays as it was and they give the same values.

  /usr/bin/python3 tools/training/train_downbeats.py --init src/resources/models/beats.onnx \\
      --corpus corpus/train --checkpoints runs/downbeat --out downbeats.onnx
"""

import argparse
import os
import sys
import tempfile
import time

import numpy as np

os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
import torch  # noqa: E402
from torch import nn  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import beat_corpus  # noqa: E402
import train_beats  # noqa: E402

HEAD_DILATIONS = (1, 2, 4, 8, 16, 32, 64, 128)
OUTPUT_NAME = "downbeats"
HEAD_PREFIX = "downbeat_head/"
# Frames near a beat are where the program reads the output; the others count little.
OFF_BEAT_WEIGHT = 0.1


class DownbeatHead(nn.Module):
    """[batch, channels, frames] shared features -> [batch, frames] downbeat logits."""

    def __init__(self, channels=64, hidden=32, dilations=HEAD_DILATIONS, dropout=0.1):
        super().__init__()
        self.inp = nn.Conv1d(channels, hidden, 1)
        self.blocks = nn.Sequential(*[train_beats.TemporalBlock(hidden, d, dropout) for d in dilations])
        self.act = nn.ELU()
        self.out = nn.Conv1d(hidden, 1, 1)

    def forward(self, h):
        return self.out(self.act(self.blocks(self.inp(h)))).squeeze(1)


class HeadExport(nn.Module):
    def __init__(self, head):
        super().__init__()
        self.head = head

    def forward(self, h):
        return torch.sigmoid(self.head(h))


def downbeat_targets(beat_times, downbeat_times, frames):
    """Per frame: the downbeat target (as beat_corpus.targets lays beats, for the beats that start
    a bar) and its weight: 1 on the frames around every beat, OFF_BEAT_WEIGHT elsewhere."""
    y = beat_corpus.targets(np.asarray(downbeat_times), frames)
    near = beat_corpus.targets(np.asarray(beat_times), frames) > 0.0
    weight = np.where(near, 1.0, OFF_BEAT_WEIGHT).astype(np.float32)
    return y, weight


def load_songs(corpora, cli, workers):
    """[(name, features, beat times, downbeat times)] of every (folder, times), each song repeated."""
    songs = []
    for folder, times in corpora:
        rows = beat_corpus.read_manifest(folder)
        loaded = beat_corpus.load_songs(folder, cli, workers)
        for row, (name, x, _) in zip(rows, loaded):
            path = os.path.join(folder, row["name"] + ".beats")
            beat_times, positions = beat_corpus.read_beats(path, with_positions=True)
            label = "%s/%s" % (os.path.basename(os.path.normpath(folder)), name)
            songs.extend([(label, x, beat_times, beat_times[positions == 1])] * times)
    return songs


# Frames of song given to the frozen layers either side of an excerpt, so the features of its
# frames are those of the whole song (the shared layers hear about 513 frames either way).
CONTEXT_FRAMES = 512


def excerpt_input(song, piece, length):
    """The network input around one excerpt, CONTEXT_FRAMES either side of its `length` output
    frames, stretched, shifted and equalised as the piece says (train_beats.excerpts); frames
    beyond the song are silence, as the program gives the network. With the excerpt's beat and
    downbeat times (seconds, in output frames from the excerpt's first)."""
    _, x, beats, downbeats = song
    _, a, _, stretch, shift, gains = piece
    position = a + np.arange(-CONTEXT_FRAMES, length + CONTEXT_FRAMES) / stretch
    inside = (position >= 0) & (position <= len(x) - 1)
    window = np.zeros((len(position), beat_corpus.BANDS), dtype=np.float32)
    low = np.floor(position[inside]).astype(np.int64)
    high = np.minimum(low + 1, len(x) - 1)
    frac = (position[inside] - low).astype(np.float32)[:, None]
    lo_frames, hi_frames = np.asarray(x[low]), np.asarray(x[high])
    values = lo_frames + (hi_frames - lo_frames) * frac
    if shift > 0:
        values = np.concatenate([np.repeat(values[:, :1], shift, axis=1), values[:, :-shift]], axis=1)
    elif shift < 0:
        values = np.concatenate([values[:, -shift:], np.repeat(values[:, -1:], -shift, axis=1)], axis=1)
    if gains is not None:
        values = train_beats.equalise(values, gains)
    window[inside] = values

    def moved(times):
        return (times * beat_corpus.FRAME_RATE - a) * stretch / beat_corpus.FRAME_RATE

    return window, moved(beats), moved(downbeats)


def batches(net, songs, args, rng):
    """One epoch of excerpts in batches: the frozen layers' features [B, channels, frames] (no
    gradients), downbeat targets and weights (the padding weighs 0)."""
    pieces = train_beats.excerpts([(name, x, None) for name, x, _, _ in songs], args.excerpt_frames, rng,
                                  args.augment, args.eq)
    for i in range(0, len(pieces), args.batch_size):
        group = []
        for piece in pieces[i:i + args.batch_size]:
            song = songs[piece[0]]
            # A stretched excerpt ends where the song does.
            length = min(piece[2] - piece[1], int((len(song[1]) - 1 - piece[1]) * piece[3]) + 1)
            if length >= 64:
                group.append((length, *excerpt_input(song, piece, length)))
        if not group:
            continue
        longest = max(g[0] for g in group)
        xs = np.zeros((len(group), longest + 2 * CONTEXT_FRAMES, beat_corpus.BANDS), dtype=np.float32)
        y = np.zeros((len(group), longest), dtype=np.float32)
        w = np.zeros((len(group), longest), dtype=np.float32)
        for k, (length, window, beats, downbeats) in enumerate(group):
            xs[k, :len(window)] = window
            yk, wk = downbeat_targets(beats, downbeats, length)
            y[k, :length], w[k, :length] = yk, wk
        with torch.no_grad():
            h = net.shared(torch.from_numpy(xs))[:, :, CONTEXT_FRAMES:CONTEXT_FRAMES + longest]
        yield h, torch.from_numpy(y), torch.from_numpy(w)


def train(net, songs, args, log=print):
    """Trains a DownbeatHead on the frozen net's features; returns the head (last epoch) and
    writes each epoch's network to args.checkpoints when given."""
    train_beats.seed_everything(args.seed)
    torch.set_num_threads(args.threads)
    net.eval()
    for p in net.parameters():
        p.requires_grad_(False)
    head = DownbeatHead(channels=net.head.in_channels, hidden=args.hidden)
    optimiser = torch.optim.Adam(head.parameters(), lr=args.learning_rate)
    rng = np.random.default_rng(args.seed)
    for epoch in range(1, args.epochs + 1):
        head.train()
        started, total, steps = time.time(), 0.0, 0
        for g in optimiser.param_groups:  # cosine from the peak to 5 % of it
            g["lr"] = args.learning_rate * (0.05 + 0.95 * 0.5 * (1 + np.cos(np.pi * (epoch - 1) / args.epochs)))
        for h, y, w in batches(net, songs, args, rng):
            optimiser.zero_grad()
            loss = train_beats.weighted_loss(head(h), y, w)
            loss.backward()
            optimiser.step()
            total += float(loss)
            steps += 1
        log("epoch %d/%d  loss %.4f  %.0f s" % (epoch, args.epochs, total / max(steps, 1), time.time() - started))
        if args.checkpoints:
            os.makedirs(args.checkpoints, exist_ok=True)
            write_network(args.init, head, os.path.join(args.checkpoints, "epoch_%02d.onnx" % epoch))
    head.eval()
    return head


def head_graph(head, channels):
    """The head alone as an ONNX model: input "features" [1, channels, frames] -> OUTPUT_NAME."""
    import onnx
    with tempfile.TemporaryDirectory(prefix="downbeat-head-") as folder:
        path = os.path.join(folder, "head.onnx")
        torch.onnx.export(HeadExport(head).eval(), torch.zeros(1, channels, 300), path,
                          input_names=["features"], output_names=[OUTPUT_NAME],
                          dynamic_axes={"features": {2: "frames"}, OUTPUT_NAME: {1: "frames"}},
                          opset_version=13, do_constant_folding=True)
        return onnx.load(path)


def shared_output_name(graph):
    """The tensor the beat head reads: the input of the convolution whose weight is the head's."""
    for node in graph.node:
        if node.op_type == "Conv" and len(node.input) > 1 and node.input[1] == "net.head.weight":
            return node.input[0]
    raise RuntimeError("the network has no beat head (net.head.weight): not a beat network of this shape")


def check_base(path):
    """Raises unless the file is a beat network without a downbeat output yet."""
    import onnx
    try:
        graph = onnx.load(path).graph
    except Exception as e:  # onnx raises several kinds for a damaged file
        raise RuntimeError("cannot read the network %s: %s" % (path, e))
    if OUTPUT_NAME in [o.name for o in graph.output]:
        raise RuntimeError("the network %s already has a \"%s\" output" % (path, OUTPUT_NAME))
    shared_output_name(graph)


def graft(base, head_model):
    """base (an ONNX beat network) with the head's nodes reading its shared features and giving
    OUTPUT_NAME as one more output; base's own nodes and weights are kept as they are."""
    import onnx
    graph = base.graph
    if OUTPUT_NAME in [o.name for o in graph.output]:
        raise RuntimeError("the network already has a \"%s\" output" % OUTPUT_NAME)
    source = shared_output_name(graph)
    head = head_model.graph
    rename = {"features": source, OUTPUT_NAME: OUTPUT_NAME}

    def renamed(name):
        if not name:
            return name
        return rename.setdefault(name, HEAD_PREFIX + name)

    for init in head.initializer:
        copy = onnx.TensorProto()
        copy.CopyFrom(init)
        copy.name = renamed(init.name)
        graph.initializer.append(copy)
    for node in head.node:
        copy = onnx.NodeProto()
        copy.CopyFrom(node)
        copy.name = HEAD_PREFIX + (node.name or node.op_type)
        del copy.input[:]
        copy.input.extend(renamed(n) for n in node.input)
        del copy.output[:]
        copy.output.extend(renamed(n) for n in node.output)
        graph.node.append(copy)
    output = onnx.ValueInfoProto()
    output.CopyFrom(head.output[0])
    graph.output.append(output)
    onnx.checker.check_model(base)
    return base


def write_network(init, head, path):
    """The --init network with the head grafted on, written through a temporary file."""
    import onnx
    base = onnx.load(init)
    channels = head.inp.in_channels
    model = graft(base, head_graph(head, channels))
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(suffix=".onnx.tmp", dir=folder)
    os.close(handle)
    try:
        onnx.save(model, temporary)
        check_network(temporary)
        if os.path.getsize(temporary) >= train_beats.MAX_MODEL_BYTES:
            raise RuntimeError("the network has %d bytes, more than %d"
                               % (os.path.getsize(temporary), train_beats.MAX_MODEL_BYTES))
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def check_network(path):
    """Raises unless the file is a beat network with beats, tempo and downbeats outputs."""
    import onnx
    model = onnx.load(path)
    onnx.checker.check_model(model)
    outputs = [o.name for o in model.graph.output]
    if outputs != ["beats", "tempo", OUTPUT_NAME]:
        raise RuntimeError("network outputs %s" % outputs)
    dims = [d.dim_param or d.dim_value for d in model.graph.output[2].type.tensor_type.shape.dim]
    if dims != [1, "frames"]:
        raise RuntimeError("network shapes: %s output %s" % (OUTPUT_NAME, dims))


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--init", required=True, metavar="MODEL.onnx",
                   help="the beat network (with its tempo head) to give a downbeat output")
    p.add_argument("--corpus", required=True, action="append", metavar="FOLDER[:TIMES]",
                   help="training corpus folder whose .beats files number each beat in its bar; repeatable; "
                        "with :TIMES its songs come TIMES times in each epoch")
    p.add_argument("--out", required=True, help="ONNX file to write (the last epoch's network)")
    p.add_argument("--checkpoints", default=None, metavar="FOLDER", help="also write each epoch's network here")
    p.add_argument("--cli", default=beat_corpus.default_cli())
    p.add_argument("--epochs", type=int, default=12)
    p.add_argument("--hidden", type=int, default=32, help="channels of the head")
    p.add_argument("--batch-size", type=int, default=8)
    p.add_argument("--excerpt-frames", type=int, default=2048)
    p.add_argument("--learning-rate", type=float, default=2e-3)
    p.add_argument("--augment", type=float, default=0.5,
                   help="share of excerpts stretched in time and shifted in frequency (as train_beats.py)")
    p.add_argument("--eq", type=float, default=0.5,
                   help="share of excerpts given a random level and spectral balance (as train_beats.py)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    args = p.parse_args(argv)
    if args.epochs < 1 or args.batch_size < 1 or args.excerpt_frames < 64 or args.hidden < 1 \
            or not 0.0 <= args.augment <= 1.0 or not 0.0 <= args.eq <= 1.0:
        p.error("epochs, batch size and hidden channels must be positive, excerpts at least 64 frames, "
                "augment and eq in [0, 1]")
    if not os.path.isfile(args.init):
        p.error("no such network: %s" % args.init)
    try:
        args.corpus = [train_beats.corpus_and_times(c) for c in args.corpus]
    except ValueError as e:
        p.error(str(e))
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        check_base(args.init)
        net = train_beats.BeatNet(tempo_classes=train_beats.TEMPO_CLASSES)
        train_beats.load_onnx_weights(net, args.init)
        songs = load_songs(args.corpus, args.cli, args.workers)
        if not songs:
            raise beat_corpus.CorpusError("no songs in %s" % ", ".join(f for f, _ in args.corpus))
        head = train(net, songs, args)
        write_network(args.init, head, args.out)
    except (beat_corpus.CorpusError, RuntimeError) as e:
        print("train_downbeats: %s" % e, file=sys.stderr)
        return 1
    print("wrote %s" % args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
