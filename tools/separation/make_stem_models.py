#!/usr/bin/python3
"""Writes small stem-separation networks with the separation engine's exact inputs and outputs,
for tests and benchmarks (no trained weights are involved).

Usage: make_stem_models.py KIND OUTPUT [options]

Kinds:
  gain        raw-audio form: "audio" {1, 2, T} -> "stems" {1, S, 2, T}, stem s = gains[s] x audio
              (--stems S, --chunk T, --gains g1,g2,...; --rank3 gives a rank-3 output instead)
  mask        neural-only form with its signal-processing metadata: "features" {1, 690, 8196} ->
              "masks" {1, S, 690, 4100}, the same complex mask for every stem: 1 + 0i below bin
              --cutoff (all bins by default), 0 above (--stems 3 or 6, --profile p1|p2)
  mask-bad    a neural-only model that breaks one rule (--fault no-metadata | two-outputs |
              name-mismatch | version | profile | stems | output-shape)
  htdemucs    HTDemucs form: "mix" {1, 2, 343980}, "cmplx_spectro" {1, 4, 2048, 336} ->
              "x" {1, S, 4, 2048, 336}, "xt" {1, S, 2, 343980}; --branch spec gives x =
              spectrogram / S and xt = 0, --branch wave x = 0 and xt = mix / S
  random      raw-audio form of about --params million random weights (benchmarks)
"""
import argparse
import json

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FRAMES, FEATURES, MASK_VALUES = 690, 8196, 4100
META_KEY = "orvanix.cpu_dsp.config"


def save(model, path, metadata=None):
    if metadata is not None:
        entry = model.metadata_props.add()
        entry.key, entry.value = META_KEY, json.dumps(metadata)
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def make_model(nodes, inputs, outputs, inits):
    graph = helper.make_graph(nodes, "stems", inputs, outputs, initializer=inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])


def tensor(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def const(name, value, dtype=np.float32):
    return numpy_helper.from_array(np.asarray(value, dtype=dtype), name)


def gain(args):
    gains = [float(g) for g in args.gains.split(",")] if args.gains else [0.5, 0.25, 0.125, 1.5, -0.75, 2.0][:args.stems]
    stems, t = len(gains), args.chunk
    inits = [const("axes", [1], np.int64), const("gains", np.array(gains).reshape(1, stems, 1, 1))]
    nodes = [helper.make_node("Unsqueeze", ["audio", "axes"], ["one"]),
             helper.make_node("Mul", ["one", "gains"], ["stems4" if args.rank3 else "stems"])]
    out_shape = [1, stems, 2, t]
    if args.rank3:
        inits.append(const("flat", [1, stems * 2, t], np.int64))
        nodes.append(helper.make_node("Reshape", ["stems4", "flat"], ["stems"]))
        out_shape = [1, stems * 2, t]
    save(make_model(nodes, [tensor("audio", [1, 2, t])], [tensor("stems", out_shape)], inits), args.output)


def mask_pattern(cutoff):
    bins = MASK_VALUES // 4
    pattern = np.zeros((bins, 4), dtype=np.float32)
    pattern[:min(cutoff, bins), 0] = 1.0  # left real
    pattern[:min(cutoff, bins), 2] = 1.0  # right real
    return pattern.reshape(MASK_VALUES)


def mask_model(stems, cutoff, output_values=MASK_VALUES, input_name="features", output_name="masks", two_outputs=False):
    pattern = mask_pattern(cutoff)[:output_values]
    inits = [const("starts", [0], np.int64), const("ends", [output_values], np.int64), const("sl_axes", [2], np.int64),
             const("zero", 0.0), const("axes", [1], np.int64),
             const("pattern", np.tile(pattern, (stems, 1)).reshape(1, stems, 1, output_values))]
    nodes = [helper.make_node("Slice", [input_name, "starts", "ends", "sl_axes"], ["part"]),
             helper.make_node("Mul", ["part", "zero"], ["zeros"]),
             helper.make_node("Unsqueeze", ["zeros", "axes"], ["zeros4"]),
             helper.make_node("Add", ["zeros4", "pattern"], [output_name])]
    outputs = [tensor(output_name, [1, stems, FRAMES, output_values])]
    if two_outputs:
        nodes.append(helper.make_node("Identity", [output_name], ["copy"]))
        outputs.append(tensor("copy", [1, stems, FRAMES, output_values]))
    return make_model(nodes, [tensor(input_name, [1, FRAMES, FEATURES])], outputs, inits)


def metadata(stems, profile="p1", version=2, input_name="features", output_name="masks"):
    return {"version": version, "profile": profile, "input_name": input_name, "output_name": output_name,
            "stems": stems}


def mask(args):
    save(mask_model(args.stems, args.cutoff), args.output, metadata(args.stems, args.profile))


def mask_bad(args):
    s, f = args.stems, args.fault
    if f == "no-metadata":
        save(mask_model(s, 4096), args.output)
    elif f == "two-outputs":
        save(mask_model(s, 4096, two_outputs=True), args.output, metadata(s))
    elif f == "name-mismatch":
        save(mask_model(s, 4096), args.output, metadata(s, input_name="spectra"))
    elif f == "version":
        save(mask_model(s, 4096), args.output, metadata(s, version=1))
    elif f == "profile":
        save(mask_model(s, 4096), args.output, metadata(s, profile="p3"))
    elif f == "stems":
        save(mask_model(s, 4096), args.output, dict(metadata(s), stems=4))
    elif f == "output-shape":
        save(mask_model(s, 4096, output_values=2048), args.output, metadata(s))
    else:
        raise SystemExit("unknown fault " + f)


def htdemucs(args):
    s, t, bins, frames = args.stems, 343980, 2048, 336
    inits = [const("a1", [1], np.int64), const("scale", 1.0 / s), const("zero", 0.0),
             const("ones_x", np.ones((1, s, 1, 1, 1))), const("ones_t", np.ones((1, s, 1, 1)))]
    spec_gain, wave_gain = ("scale", "zero") if args.branch == "spec" else ("zero", "scale")
    nodes = [helper.make_node("Mul", ["cmplx_spectro", spec_gain], ["xs"]),
             helper.make_node("Unsqueeze", ["xs", "a1"], ["x1"]),
             helper.make_node("Mul", ["x1", "ones_x"], ["x"]),
             helper.make_node("Mul", ["mix", wave_gain], ["ws"]),
             helper.make_node("Unsqueeze", ["ws", "a1"], ["w1"]),
             helper.make_node("Mul", ["w1", "ones_t"], ["xt"])]
    model = make_model(nodes, [tensor("mix", [1, 2, t]), tensor("cmplx_spectro", [1, 4, bins, frames])],
                       [tensor("x", [1, s, 4, bins, frames]), tensor("xt", [1, s, 2, t])], inits)
    save(model, args.output)


def random_model(args):
    # Frames of 1050 samples through a stack of dense layers, about args.params million weights.
    rng = np.random.default_rng(7)
    t, frame, stems, width = 352800, 1050, args.stems, 2048
    hidden = max(1, int(round((args.params * 1e6 - frame * width - width * stems * frame) / (width * width))))
    sizes = [frame] + [width] * (hidden + 1) + [stems * frame]
    inits = [const("to_frames", [1, 2, t // frame, frame], np.int64),
             const("to_stems", [1, 2, t // frame, stems, frame], np.int64),
             const("to_out", [1, stems, 2, t], np.int64)]
    nodes = [helper.make_node("Reshape", ["audio", "to_frames"], ["h0"])]
    for i in range(len(sizes) - 1):
        w = (rng.standard_normal((sizes[i], sizes[i + 1])) / np.sqrt(sizes[i])).astype(np.float32)
        inits.append(numpy_helper.from_array(w, "w%d" % i))
        nodes.append(helper.make_node("MatMul", ["h%d" % i, "w%d" % i], ["m%d" % i]))
        last = i == len(sizes) - 2
        nodes.append(helper.make_node("Identity" if last else "Relu", ["m%d" % i], ["h%d" % (i + 1)]))
    n = len(sizes) - 1
    nodes += [helper.make_node("Reshape", ["h%d" % n, "to_stems"], ["s5"]),
              helper.make_node("Transpose", ["s5"], ["t5"], perm=[0, 3, 1, 2, 4]),
              helper.make_node("Reshape", ["t5", "to_out"], ["stems"])]
    save(make_model(nodes, [tensor("audio", [1, 2, t])], [tensor("stems", [1, stems, 2, t])], inits), args.output)
    print(sum(int(np.prod(i.dims)) for i in inits if i.name.startswith("w")))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kind", choices=["gain", "mask", "mask-bad", "htdemucs", "random"])
    p.add_argument("output")
    p.add_argument("--stems", type=int, default=3)
    p.add_argument("--chunk", type=int, default=352800)
    p.add_argument("--gains", default="")
    p.add_argument("--rank3", action="store_true")
    p.add_argument("--cutoff", type=int, default=4096)
    p.add_argument("--profile", default="p1")
    p.add_argument("--fault", default="")
    p.add_argument("--branch", default="spec", choices=["spec", "wave"])
    p.add_argument("--params", type=float, default=20.0)
    args = p.parse_args()
    {"gain": gain, "mask": mask, "mask-bad": mask_bad, "htdemucs": htdemucs, "random": random_model}[args.kind](args)


if __name__ == "__main__":
    main()
