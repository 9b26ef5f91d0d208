#!/usr/bin/python3
"""Writes small ONNX beat networks for the tests and the benchmark.

Every model takes "input" float32 [1, frames, 81, 1] and gives "beats" [1, frames].

  onset      a one-layer spectral-flux detector: sigmoid(gain * relu(mean band rise) - bias)
  wrongname  the same network with its output called "activations"
  bench      a per-frame perceptron of roughly the shipped network's size (about 700 KB)

Usage: make_test_beat_model.py KIND OUTPUT.onnx
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

BANDS = 81


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def onset_graph(output_name):
    kernel = np.zeros((1, 1, 3, BANDS), dtype=np.float32)
    kernel[0, 0, 0, :] = -1.0 / BANDS  # frame t - 1
    kernel[0, 0, 1, :] = 1.0 / BANDS   # frame t
    nodes = [
        helper.make_node("Reshape", ["input", "to_image"], ["image"]),
        helper.make_node("Conv", ["image", "kernel"], ["rise"], pads=[1, 0, 1, 0]),
        helper.make_node("Relu", ["rise"], ["positive_rise"]),
        helper.make_node("Mul", ["positive_rise", "gain"], ["scaled"]),
        helper.make_node("Sub", ["scaled", "bias"], ["logits"]),
        helper.make_node("Sigmoid", ["logits"], ["probability"]),
        helper.make_node("Reshape", ["probability", "to_frames"], [output_name]),
    ]
    inits = [
        const("to_image", np.array([1, 1, -1, BANDS], dtype=np.int64)),
        const("kernel", kernel),
        const("gain", np.array(40.0, dtype=np.float32)),
        const("bias", np.array(4.0, dtype=np.float32)),
        const("to_frames", np.array([1, -1], dtype=np.int64)),
    ]
    return nodes, inits, output_name


def bench_graph():
    rng = np.random.default_rng(1)
    sizes = [BANDS, 288, 288, 256, 1]
    nodes = [helper.make_node("Reshape", ["input", "to_rows"], ["h0"])]
    inits = [const("to_rows", np.array([-1, BANDS], dtype=np.int64))]
    for i in range(len(sizes) - 1):
        w = (rng.standard_normal((sizes[i], sizes[i + 1])) / np.sqrt(sizes[i])).astype(np.float32)
        b = np.zeros(sizes[i + 1], dtype=np.float32)
        inits += [const(f"w{i}", w), const(f"b{i}", b)]
        nodes.append(helper.make_node("MatMul", [f"h{i}", f"w{i}"], [f"m{i}"]))
        last = i == len(sizes) - 2
        nodes.append(helper.make_node("Add", [f"m{i}", f"b{i}"], [f"a{i}"]))
        nodes.append(helper.make_node("Sigmoid" if last else "Relu", [f"a{i}"], [f"h{i + 1}"]))
    nodes.append(helper.make_node("Reshape", [f"h{len(sizes) - 1}", "to_frames"], ["beats"]))
    inits.append(const("to_frames", np.array([1, -1], dtype=np.int64)))
    return nodes, inits, "beats"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("onset", "wrongname", "bench"):
        sys.exit(__doc__)
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "bench":
        nodes, inits, out = bench_graph()
    else:
        nodes, inits, out = onset_graph("beats" if kind == "onset" else "activations")

    graph = helper.make_graph(
        nodes, "beat_" + kind,
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, "frames", BANDS, 1])],
        [helper.make_tensor_value_info(out, TensorProto.FLOAT, [1, "frames"])],
        initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


if __name__ == "__main__":
    main()
