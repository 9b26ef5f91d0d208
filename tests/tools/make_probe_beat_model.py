#!/usr/bin/python3
"""Writes a probe beat network: "beats"[t] = sigmoid(sum_k w_k * input[t, k] / sum(w) - 0.5)
with w_k = 1 + (37 k mod 11) / 10, so the test can recompute each activation from a
feature dump and see that the tracker fed the network exactly those frames and bands.

Usage: make_probe_beat_model.py OUTPUT.onnx
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

BANDS = 81


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    w = np.array([1.0 + (37 * k % 11) / 10.0 for k in range(BANDS)], dtype=np.float32)
    inits = [
        numpy_helper.from_array(np.array([-1, BANDS], dtype=np.int64), "to_rows"),
        numpy_helper.from_array((w / w.sum()).reshape(BANDS, 1), "weights"),
        numpy_helper.from_array(np.array(0.5, dtype=np.float32), "half"),
        numpy_helper.from_array(np.array([1, -1], dtype=np.int64), "to_frames"),
    ]
    nodes = [
        helper.make_node("Reshape", ["input", "to_rows"], ["rows"]),
        helper.make_node("MatMul", ["rows", "weights"], ["sum"]),
        helper.make_node("Sub", ["sum", "half"], ["logit"]),
        helper.make_node("Sigmoid", ["logit"], ["probability"]),
        helper.make_node("Reshape", ["probability", "to_frames"], ["beats"]),
    ]
    graph = helper.make_graph(
        nodes, "beat_probe",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, "frames", BANDS, 1])],
        [helper.make_tensor_value_info("beats", TensorProto.FLOAT, [1, "frames"])],
        initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, sys.argv[1])


if __name__ == "__main__":
    main()
