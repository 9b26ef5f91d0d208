"""The built-in 4-stem separation network and its export in the raw-audio form the program loads.

The network sees the log magnitude of both channels' short-time spectra and predicts one mask
per stem (Bass, Drums, Vocals), shared by the two channels; the program makes "the rest" as what
the three leave of the mix. Training works on spectra from torch.stft; the exported model holds
its own transforms as small matrix products (ONNX has no inverse STFT), so it takes
raw audio "audio" {1, 2, 352800} and gives "stems" {1, 3, 2, 352800}, in the program's order.
"""

import math

import torch
from torch import nn
from torch.nn import functional as F

RATE = 44100
N_FFT = 2048
HOP = 512
BINS = N_FFT // 2 + 1
CHUNK = 352800  # the program's chunk: 8 s
STEMS = ["Bass", "Drums", "Vocals"]
WIDTH = 256  # features per frame


def window():
    return torch.hann_window(N_FFT, periodic=True, dtype=torch.float64)


class MaskNetwork(nn.Module):
    """Log magnitudes {B, 2, BINS, frames} -> masks in [0, 1] {B, stems, BINS, frames}, adding
    up to at most 1 in every bin (share_of_mix).

    Each frame's two spectra are projected to `width` features, then dilated convolutions over
    time (dilations 1 to 32, about 0.75 s either side) with residual paths, then one projection
    to the masks. Convolutions rather than a recurrent layer: every frame is computed at once,
    which keeps training on the processor fast."""

    def __init__(self, width=WIDTH, dilations=(1, 2, 4, 8, 16, 32)):
        super().__init__()
        self.norm = nn.GroupNorm(1, 2 * BINS)
        self.inp = nn.Conv1d(2 * BINS, width, 1)
        self.blocks = nn.ModuleList(
            nn.Sequential(nn.Conv1d(width, width, 3, padding=d, dilation=d), nn.GroupNorm(8, width), nn.ReLU())
            for d in dilations)
        self.out = nn.Conv1d(width, len(STEMS) * BINS, 1)

    def forward(self, magnitude):
        b, c, f, t = magnitude.shape
        x = self.norm(torch.log1p(magnitude).reshape(b, c * f, t))
        h = self.inp(x)
        for block in self.blocks:
            h = h + block(h)
        m = torch.sigmoid(self.out(torch.relu(h)))
        return share_of_mix(m.reshape(b, len(STEMS), f, t))


def share_of_mix(masks):
    """Masks {B, stems, BINS, frames} scaled, bin by bin, so that together they never take more
    than the whole mix. Each stem's sigmoid is its own, so two stems that share a bin (a kick and
    a bass note) can each claim most of it; "the rest", what the stems leave of the mix, would
    then get that bin with its sign turned. Where the masks add up to at most 1 they are kept."""
    return masks / masks.sum(dim=1, keepdim=True).clamp(min=1.0)


def spectra(audio):
    """Complex spectra {B, 2, BINS, frames} of audio {B, 2, samples}, centred frames."""
    b, c, n = audio.shape
    s = torch.stft(audio.reshape(b * c, n), N_FFT, HOP, window=window().float(), center=True, return_complex=True)
    return s.reshape(b, c, s.shape[-2], s.shape[-1])


def separate_spectra(net, audio):
    """Masked mixture spectra {B, stems, 2, BINS, frames} of audio {B, 2, samples}."""
    mix = spectra(audio)
    masks = net(mix.abs())
    return masks.unsqueeze(2) * mix.unsqueeze(1)


# The exported transforms split each 2048-point transform into 32- and 64-point ones (a
# "four-step" FFT), each a small matrix product with the twiddles, the window and the inverse's
# 1 / N_FFT folded into the matrices: about a tenth of the work of one 2048-point product a frame,
# in operators every runtime runs fast. Frames stay the last axis throughout, so only the forward
# transform's bins and the overlap-add's samples are put back in order by a copy. Sample
# n = n_a + P n_b, bin k = Q k_a + k_b.
P, Q = 64, 32
assert P * Q == N_FFT
ROWS = BINS // Q + 1  # k_a < 33 holds every bin up to N_FFT / 2


def _window_by_sample_order():
    """The window {P, Q, 1} at sample n_a + P n_b, as the inverse transform lays its frames out."""
    return window().float().reshape(Q, P).transpose(0, 1).reshape(P, Q, 1)


def _transform_matrices(zero):
    """float32 matrices of the forward transform (m0 {2Q, Q}, m1 {Q, 2 ROWS, 2P}) and of the
    inverse (m2 {2P, 2 ROWS}, m3 {P, Q, 2Q}); real and imaginary parts stacked as noted. Built
    from index ranges when the model runs, so the file carries no 1.6 MB of them: `zero` (0
    computed from the input) keeps the export from storing them as constants."""
    two_pi = 2 * math.pi
    n_a = torch.arange(P, dtype=torch.float32) + zero
    n_b = torch.arange(Q, dtype=torch.float32) + zero
    k_a = torch.arange(ROWS, dtype=torch.float32) + zero
    k_b = n_b
    # forward 1: Y[k_b, n_a] = sum_nb exp(-2 pi i n_b k_b / Q) x[n_a + P n_b]; rows (k_b, re|im)
    a = two_pi / Q * torch.remainder(k_b.unsqueeze(1) * n_b, Q)  # {k_b, n_b}
    m0 = torch.stack([torch.cos(a), -torch.sin(a)], dim=1).reshape(2 * Q, Q)
    # forward 2, for each k_b: X[Q k_a + k_b] = sum_na exp(-2 pi i n_a k / N) Y[k_b, n_a];
    # rows (re|im, k_a), columns (re|im, n_a)
    k = Q * k_a.reshape(1, ROWS, 1) + k_b.reshape(Q, 1, 1)  # {k_b, k_a, 1}
    a = two_pi / N_FFT * torch.remainder(k * n_a, N_FFT)  # {k_b, k_a, n_a}
    c, s = torch.cos(a), -torch.sin(a)
    m1 = torch.cat([torch.cat([c, -s], dim=2), torch.cat([s, c], dim=2)], dim=1)
    # inverse 1: U[n_a, k_b] = sum_ka exp(2 pi i k_a n_a / P) Z[Q k_a + k_b];
    # rows (n_a, re|im), columns (re|im, k_a)
    a = two_pi / P * torch.remainder(n_a.unsqueeze(1) * k_a, P)  # {n_a, k_a}
    c, s = torch.cos(a), torch.sin(a)
    m2 = torch.stack([torch.cat([c, -s], dim=1), torch.cat([s, c], dim=1)], dim=1).reshape(2 * P, 2 * ROWS)
    # inverse 2, for each n_a: y[n] = w[n] / N sum_kb Re(exp(2 pi i k_b n / N) U[n_a, k_b]),
    # n = n_a + P n_b; columns (re|im, k_b)
    n = n_a.reshape(P, 1, 1) + P * n_b.reshape(1, Q, 1)  # {n_a, n_b, 1}
    a = two_pi / N_FFT * torch.remainder(n * k_b, N_FFT)  # {n_a, n_b, k_b}
    scale = _window_by_sample_order() / N_FFT
    m3 = torch.cat([torch.cos(a) * scale, -torch.sin(a) * scale], dim=2)
    return m0, m1, m2, m3


def _forward_transform(frames, m0, m1):
    """Bins 0..N_FFT/2 (real, imaginary), each {B, BINS, frames}, of windowed frames {B, N_FFT, frames}."""
    b, _, count = frames.shape
    y = torch.matmul(m0, frames.reshape(b, Q, P * count))  # {B, (k_b, re|im), (n_a, frames)}
    x = torch.matmul(m1, y.reshape(b, Q, 2 * P, count))  # {B, k_b, (re|im, k_a), frames}
    x = x.reshape(b, Q, 2, ROWS, count).permute(0, 2, 3, 1, 4).reshape(b, 2, ROWS * Q, count)
    return x[:, 0, :BINS], x[:, 1, :BINS]


def _inverse_frames(re, im, m2, m3):
    """Windowed real frames {B, P, Q, frames} (sample n_a + P n_b) of bins re + i im {B, BINS, frames},
    each bin but the first and last standing for its mirror too."""
    b, _, count = re.shape
    pad = ROWS * Q - BINS
    z = torch.cat([F.pad(re, (0, 0, 0, pad)), F.pad(im, (0, 0, 0, pad))], dim=1)  # {B, (re|im, k_a, k_b), frames}
    u = torch.matmul(m2, z.reshape(b, 2 * ROWS, Q * count))  # {B, (n_a, re|im), (k_b, frames)}
    return torch.matmul(m3, u.reshape(b, P, 2 * Q, count))  # {B, n_a, n_b, frames}


def _overlap_add(frames):
    """Frames {B, P, Q, count} (sample n_a + P n_b), HOP apart -> {B, (count - 1) HOP + N_FFT} samples."""
    b, _, _, count = frames.shape
    parts = N_FFT // HOP
    per = Q // parts  # n_b = per q + s: sample n = q HOP + (P s + n_a)
    total = None
    for q in range(parts):
        part = F.pad(frames[:, :, q * per:(q + 1) * per], (q, parts - 1 - q))  # {B, n_a, s, blocks}
        total = part if total is None else total + part
    return total.permute(0, 3, 2, 1).reshape(b, (count + parts - 1) * HOP)


class RawAudioSeparator(nn.Module):
    """The exported form: framing, the transforms as small matrix products, overlap-add
    normalised by the squared window's sum for the chunk length."""

    def __init__(self, net, samples=CHUNK):
        super().__init__()
        self.net = net
        self.samples = samples
        self.window = window().float().reshape(N_FFT, 1)
        # The inverse real transform's bin weights: every bin but the first and last twice.
        self.weights = torch.cat([torch.ones(1), torch.full((BINS - 2,), 2.0), torch.ones(1)]).reshape(BINS, 1)

    def forward(self, audio):
        zero = audio[0, 0, 0] * 0.0
        m0, m1, m2, m3 = _transform_matrices(zero)
        parts = N_FFT // HOP
        count = 1 + self.samples // HOP
        x = audio.reshape(2, 1, self.samples)
        x = F.pad(x, (N_FFT // 2, N_FFT // 2), mode="reflect")[:, 0, :(count + parts - 1) * HOP]
        blocks = x.reshape(2, count + parts - 1, HOP).transpose(1, 2)  # {2, HOP, blocks}
        frames = torch.cat([blocks[:, :, q:q + count] for q in range(parts)], dim=1) * self.window
        re, im = _forward_transform(frames, m0, m1)  # {2, BINS, frames}
        magnitude = torch.sqrt(re * re + im * im + 1e-20).unsqueeze(0)
        m = (self.net(magnitude)[0] * self.weights).unsqueeze(1)  # {stems, 1, BINS, frames}
        shape = (len(STEMS) * 2, BINS, count)
        y = _overlap_add(_inverse_frames((m * re).reshape(shape), (m * im).reshape(shape), m2, m3))
        # The squared window's overlap-add, also computed when the model runs (stored, it would take 1.4 MB).
        w = _window_by_sample_order().unsqueeze(0)
        envelope = _overlap_add((w * w + zero).expand(1, P, Q, count))
        y = y[:, N_FFT // 2:N_FFT // 2 + self.samples] / envelope[:, N_FFT // 2:N_FFT // 2 + self.samples]
        return y.reshape(1, len(STEMS), 2, self.samples)


def export(net, path, samples=CHUNK):
    """Writes the network as an ONNX model of the raw-audio form."""
    net = net.eval()
    model = RawAudioSeparator(net, samples).eval()
    with torch.no_grad():
        # No constant folding: it would store the transforms' matrices as constants.
        torch.onnx.export(model, torch.zeros(1, 2, samples), path, input_names=["audio"], output_names=["stems"],
                          opset_version=13, do_constant_folding=False)


def network_from_model(path):
    """The MaskNetwork whose weights a model file written by export() carries (its ONNX
    initializers are the network's own parameters, named "net." + the module's names)."""
    import onnx
    from onnx import numpy_helper
    state = {i.name[len("net."):]: torch.from_numpy(numpy_helper.to_array(i).copy())
             for i in onnx.load(path).graph.initializer if i.name.startswith("net.")}
    if "inp.weight" not in state:
        raise ValueError("%s holds no separation network's weights" % path)
    net = MaskNetwork(width=state["inp.weight"].shape[0])
    net.load_state_dict(state)
    return net


def parameter_count(net):
    return sum(p.numel() for p in net.parameters())

