#!/usr/bin/python3
"""Writes small ONNX beat networks for the tests and the benchmark.

Every model takes "input" float32 [1, frames, 81, 1] and gives "beats" [1, frames].

  onset      a one-layer spectral-flux detector: sigmoid(gain * relu(mean band rise) - bias)
  wrongname  the same network with its output called "activations"
  tempo60    the onset network plus a "tempo" output [1, frames, 36]: every frame names 60 BPM
             (a bump about one class wide over 36 classes spaced on a log scale, 40-330 BPM)
  badtempo   the same with a "tempo" output of one row only, [1, 1, 36]
  downbeats  the onset network plus a "downbeats" output [1, frames]: half its beat activation
  baddownbeats  the same with the "downbeats" output of shape [1, frames, 1]
  lookahead  the rise into the next frame after taking a mid level off every band, as the
             shipped network's band standardisation does: the zeros its convolution pads with
             beyond the last frame are a rise from silence, real silent frames are not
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


def rise_graph(output_name, from_frame, gain, bias, mid_level=None):
    """sigmoid(gain * relu(mean band rise from frame t + from_frame to the next) - bias), with
    mid_level first taken off every band when given."""
    kernel = np.zeros((1, 1, 3, BANDS), dtype=np.float32)
    kernel[0, 0, 1 + from_frame, :] = -1.0 / BANDS
    kernel[0, 0, 2 + from_frame, :] = 1.0 / BANDS
    nodes = [helper.make_node("Reshape", ["input", "to_image"], ["image"])]
    inits = [const("to_image", np.array([1, 1, -1, BANDS], dtype=np.int64))]
    image = "image"
    if mid_level is not None:
        nodes.append(helper.make_node("Sub", ["image", "mid_level"], ["standardised"]))
        inits.append(const("mid_level", np.array(mid_level, dtype=np.float32)))
        image = "standardised"
    nodes += [
        helper.make_node("Conv", [image, "kernel"], ["rise"], pads=[1, 0, 1, 0]),
        helper.make_node("Relu", ["rise"], ["positive_rise"]),
        helper.make_node("Mul", ["positive_rise", "gain"], ["scaled"]),
        helper.make_node("Sub", ["scaled", "bias"], ["logits"]),
        helper.make_node("Sigmoid", ["logits"], ["probability"]),
        helper.make_node("Reshape", ["probability", "to_frames"], [output_name]),
    ]
    inits += [
        const("kernel", kernel),
        const("gain", np.array(gain, dtype=np.float32)),
        const("bias", np.array(bias, dtype=np.float32)),
        const("to_frames", np.array([1, -1], dtype=np.int64)),
    ]
    return nodes, inits, output_name


def onset_graph(output_name):
    """The rise from the previous frame into this one."""
    return rise_graph(output_name, -1, 40.0, 4.0)


def lookahead_graph():
    """The rise from this frame into the next, after a mid level is taken off."""
    return rise_graph("beats", 0, 10.0, 5.0, mid_level=1.0)


TEMPO_CLASSES = 36


def tempo_row(bpm):
    position = np.log(bpm / 40.0) / np.log(330.0 / 40.0) * (TEMPO_CLASSES - 1)
    row = np.exp(-0.5 * (np.arange(TEMPO_CLASSES) - position) ** 2)
    return (row / row.sum()).astype(np.float32).reshape(1, 1, TEMPO_CLASSES)


def add_tempo_output(nodes, inits, per_frame):
    """A constant tempo row, repeated for every frame of the input (or given once)."""
    inits.append(const("tempo_row", tempo_row(60.0)))
    if per_frame:
        nodes += [
            helper.make_node("Shape", ["input"], ["input_shape"]),
            helper.make_node("Gather", ["input_shape", "frame_axis"], ["frame_count"]),
            helper.make_node("Concat", ["one", "frame_count", "classes"], ["tempo_shape"], axis=0),
            helper.make_node("Expand", ["tempo_row", "tempo_shape"], ["tempo"]),
        ]
        inits += [const("frame_axis", np.array([1], dtype=np.int64)), const("one", np.array([1], dtype=np.int64)),
                  const("classes", np.array([TEMPO_CLASSES], dtype=np.int64))]
    else:
        nodes.append(helper.make_node("Identity", ["tempo_row"], ["tempo"]))


def add_downbeat_output(nodes, inits, shape):
    """"downbeats": half the beat activation, reshaped to shape ([1, -1] per frame)."""
    nodes += [helper.make_node("Mul", ["beats", "half"], ["half_beats"]),
              helper.make_node("Reshape", ["half_beats", "downbeat_shape"], ["downbeats"])]
    inits += [const("half", np.array(0.5, dtype=np.float32)),
              const("downbeat_shape", np.array(shape, dtype=np.int64))]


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
    if len(sys.argv) != 3 or sys.argv[1] not in ("onset", "wrongname", "tempo60", "badtempo", "downbeats",
                                                     "baddownbeats", "lookahead", "bench"):
        sys.exit(__doc__)
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "bench":
        nodes, inits, out = bench_graph()
    elif kind == "lookahead":
        nodes, inits, out = lookahead_graph()
    else:
        nodes, inits, out = onset_graph("activations" if kind == "wrongname" else "beats")
    outputs = [helper.make_tensor_value_info(out, TensorProto.FLOAT, [1, "frames"])]
    if kind in ("tempo60", "badtempo"):
        add_tempo_output(nodes, inits, per_frame=kind == "tempo60")
        outputs.append(helper.make_tensor_value_info("tempo", TensorProto.FLOAT, [1, None, TEMPO_CLASSES]))
    if kind in ("downbeats", "baddownbeats"):
        per_frame = kind == "downbeats"
        add_downbeat_output(nodes, inits, [1, -1] if per_frame else [1, -1, 1])
        outputs.append(helper.make_tensor_value_info("downbeats", TensorProto.FLOAT,
                                                     [1, "frames"] if per_frame else [1, "frames", 1]))

    graph = helper.make_graph(
        nodes, "beat_" + kind,
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, "frames", BANDS, 1])],
        outputs, initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


if __name__ == "__main__":
    main()
