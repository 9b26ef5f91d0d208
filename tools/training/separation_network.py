"""The built-in 4-stem separation network and its export in the raw-audio form the program loads.

The network sees the log magnitude of both channels' short-time spectra and predicts one mask
per stem (Bass, Drums, Vocals), shared by the two channels; the program makes "the rest" as what
the three leave of the mix. Training works on spectra from torch.stft; the exported model holds
its own transforms as convolutions with fixed kernels (ONNX has no inverse STFT), so it takes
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


def _bases(zero):
    """The windowed DFT kernels {2 BINS, 1, N_FFT} of the analysis and of the inverse (the
    inverse real transform's bin weights 1, 2, ..., 2, 1 and 1 / N_FFT folded in). Built from
    index ranges when the model runs, so the file carries no 33 MB of kernels: `zero` (0 computed
    from the input) keeps the export from storing the products as constants."""
    dtype = zero.dtype
    n = torch.arange(N_FFT, dtype=dtype) + zero
    k = (torch.arange(BINS, dtype=dtype) + zero).unsqueeze(1)
    w = 0.5 - 0.5 * torch.cos(2 * math.pi * n / N_FFT)
    angle = (2 * math.pi / N_FFT) * torch.remainder(k * n, N_FFT)
    cos, sin = torch.cos(angle), torch.sin(angle)
    analysis = torch.cat([cos * w, -sin * w]).unsqueeze(1)
    weight = torch.cat([torch.ones(1, 1), torch.full((BINS - 2, 1), 2.0), torch.ones(1, 1)]).to(dtype)
    synthesis = (torch.cat([weight * cos, -weight * sin]) * (w / N_FFT)).unsqueeze(1)
    return analysis, synthesis


class RawAudioSeparator(nn.Module):
    """The exported form: the transforms as strided convolutions, overlap-add normalised by the
    squared window's sum for the chunk length."""

    def __init__(self, net, samples=CHUNK):
        super().__init__()
        self.net = net
        self.samples = samples

    def forward(self, audio):
        analysis, synthesis = _bases(audio[0, 0, 0] * 0.0)
        x = audio.reshape(2, 1, self.samples)
        x = F.pad(x, (N_FFT // 2, N_FFT // 2), mode="reflect")
        spec = F.conv1d(x, analysis, stride=HOP)  # {2, 2 BINS, frames}
        re, im = spec[:, :BINS], spec[:, BINS:]
        magnitude = torch.sqrt(re * re + im * im + 1e-20).unsqueeze(0)
        masks = self.net(magnitude)[0]  # {stems, BINS, frames}
        m = masks.unsqueeze(1)  # {stems, 1, BINS, frames}
        masked = torch.cat([m * re.unsqueeze(0), m * im.unsqueeze(0)], dim=2)  # {stems, 2, 2 BINS, frames}
        frames = masked.shape[-1]
        y = F.conv_transpose1d(masked.reshape(len(STEMS) * 2, 2 * BINS, frames), synthesis, stride=HOP)
        # The squared window's overlap-add, by the same transposed convolution of ones.
        w = analysis[0:1]  # the window itself: the zero-frequency analysis kernel
        envelope = F.conv_transpose1d(torch.ones(1, 1, frames), w * w, stride=HOP)
        y = y[:, 0, N_FFT // 2:N_FFT // 2 + self.samples] / envelope[0, 0, N_FFT // 2:N_FFT // 2 + self.samples]
        return y.reshape(1, len(STEMS), 2, self.samples)


def export(net, path, samples=CHUNK):
    """Writes the network as an ONNX model of the raw-audio form."""
    net = net.eval()
    model = RawAudioSeparator(net, samples).eval()
    with torch.no_grad():
        # No constant folding: it would store the transform kernels as 33 MB of constants.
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

