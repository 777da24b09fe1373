"""Writes the fixtures of graphs.test.mjs into a folder: the two model files built
around a small stand-in saliency network, two generated pictures, the prompt
cases, and what reference.py answers for them.

The stand-in keeps the test about this project's graphs, not about the network:
its saliency is a fixed function of the colour that numpy computes exactly.

usage: cases.py OUT_DIR
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402
from graphs import build_decoder, build_encoder  # noqa: E402

SIDE = 1024
WEIGHTS = np.array([1.0, -0.5, -0.5])   # reddish is salient
GAIN = 8.0


def stand_in_network():
    """'input' (image − 0.5) → 'output' = sigmoid(8 × (r − g/2 − b/2)) of the centred values."""
    w = numpy_helper.from_array((GAIN * WEIGHTS).astype(np.float32).reshape(1, 3, 1, 1), 'w')
    nodes = [helper.make_node('Conv', ['input', 'w'], ['z']), helper.make_node('Sigmoid', ['z'], ['output'])]
    graph = helper.make_graph(nodes, 'stand_in', [helper.make_tensor_value_info('input', TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
                              [helper.make_tensor_value_info('output', TensorProto.FLOAT, [1, 1, SIDE, SIDE])], [w])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid('', 15)], ir_version=8)


def stand_in_saliency(img):
    z = GAIN * np.einsum('c,chw->hw', WEIGHTS, img.astype(np.float64) - 0.5)
    return 1 / (1 + np.exp(-z))


def pictures():
    y, x = np.mgrid[0:SIDE, 0:SIDE] / SIDE
    rng = np.random.default_rng(7)
    # A red disc on a mottled green-grey ground.
    ground = np.stack([0.2 + 0.1 * x, 0.45 + 0.05 * np.sin(20 * y), 0.35 + 0.1 * y]) + rng.normal(0, 0.02, (3, SIDE, SIDE))
    disc = ((x - 0.45) ** 2 + (y - 0.55) ** 2) < 0.2 ** 2
    a = np.where(disc, np.array([0.85, 0.2, 0.15])[:, None, None], ground)
    # An orange block and a blue bar on a sky-like gradient: one salient thing, one strong but not salient edge.
    b = np.stack([0.55 + 0.2 * y, 0.65 + 0.1 * y, 0.9 - 0.2 * y])
    block = (x > 0.3) & (x < 0.62) & (y > 0.35) & (y < 0.8)
    bar = (x > 0.72) & (x < 0.8) & (y > 0.1) & (y < 0.9)
    b = np.where(block, np.array([0.95, 0.55, 0.1])[:, None, None], b)
    b = np.where(bar, np.array([0.1, 0.15, 0.6])[:, None, None], b)
    # Quantised like a real 8-bit photo.
    return {'disc': np.round(np.clip(a, 0, 1) * 255) / 255, 'block': np.round(np.clip(b, 0, 1) * 255) / 255,
            'pair': figure()[0], 'mottled': figure(mottled=True)[0]}


def figure(mottled=False):
    """A salient figure on a bluish ground: a head touching a body with dark folds across it (or a
    mottled one), and a teal part, not salient, touching the body's side. Answers the picture and
    the parts as 256 x 256 cells: 1 body, 2 head, 3 part, 0 ground, 255 a cell on a border."""
    y, x = (np.mgrid[0:SIDE, 0:SIDE] + 0.5) / SIDE
    rng = np.random.default_rng(11)
    img = np.stack([0.3 + 0.05 * x, 0.4 + 0.04 * y, 0.65 - 0.05 * y])
    part = (x - 0.78) ** 2 + (y - 0.62) ** 2 < 0.09 ** 2
    body = ((x - 0.5) / 0.2) ** 2 + ((y - 0.65) / 0.25) ** 2 < 1
    head = (x - 0.5) ** 2 + (y - 0.3) ** 2 < 0.11 ** 2

    def paint(img, where, rgb):
        rgb = np.asarray(rgb, float)
        return np.where(where, rgb.reshape(3, 1, 1) if rgb.ndim == 1 else rgb, img)
    img = paint(img, part, (0.15, 0.65, 0.55))
    if mottled:
        blots = np.stack([np.kron(rng.normal(0, 1, (64, 64)), np.ones((16, 16))) for _ in range(3)])
        for axis in (1, 2):   # a 17-pixel box blur, twice, softens the 16-pixel blots into blotches
            for _ in range(2):
                blots = sum(np.roll(blots, s, axis) for s in range(-8, 9)) / 17
        img = paint(img, body, np.array([0.95, 0.55, 0.1])[:, None, None] + 0.25 * blots / blots.std())
    else:
        img = paint(img, body, (0.95, 0.55, 0.1))
        img = paint(img, body & (np.abs(((y - 0.46) % 0.08) - 0.04) < 0.008) & (y < 0.8), (0.45, 0.2, 0.02))
    img = paint(img, head, (0.85, 0.15, 0.45)) + rng.normal(0, 0.015, (3, SIDE, SIDE))   # a camera's noise
    label = np.select([head, body, part], [2, 1, 3], 0)
    cells = label.reshape(256, 4, 256, 4)
    whole = (cells.min((1, 3)) == cells.max((1, 3)))
    return np.round(np.clip(img, 0, 1) * 255) / 255, np.where(whole, cells[:, 0, :, 0], 255).astype(np.uint8)


# Prompts in model pixels: a keep point, a box alone, a box with a keep and a remove point, a point off the subject, none.
CASES = {
    'disc': [
        ([[460, 560]], [1]),
        ([[200, 300], [720, 820]], [2, 3]),
        ([[200, 300], [720, 820], [460, 560], [470, 380]], [2, 3, 1, 0]),
        ([[100, 100]], [1]),
        ([], []),
    ],
    'block': [
        ([[470, 590]], [1]),
        ([[280, 330], [660, 840]], [2, 3]),
        ([[470, 590], [780, 500]], [1, 0]),
        ([[780, 500]], [1]),
    ],
}
# The figure's found subject (a box and a keep point low on the body), then a remove tap on the
# head, or a keep tap on the missed teal part, which reaches out of the box.
FOUND = ([[276, 174], [748, 942], [512, 860]], [2, 3, 1])
FIGURE_CASES = [
    FOUND,
    (FOUND[0] + [[512, 307]], FOUND[1] + [0]),
    (FOUND[0] + [[819, 635]], FOUND[1] + [1]),
]
CASES['pair'] = CASES['mottled'] = FIGURE_CASES


def main(argv):
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    onnx.save(build_encoder(stand_in_network()), os.path.join(out, 'encoder.onnx'))
    onnx.save(build_decoder(), os.path.join(out, 'decoder.onnx'))
    index = {}
    for name, img in pictures().items():
        img = img.astype(np.float32)
        img.tofile(os.path.join(out, f'{name}.image.f32'))
        embed, hr0, hr1 = reference.encode(img.astype(np.float64), stand_in_saliency(img))
        for k, v in (('embed', embed), ('hr0', hr0), ('hr1', hr1)):
            v.astype('<f4').tofile(os.path.join(out, f'{name}.{k}.f32'))
        index[name] = [{'points': p, 'labels': l} for p, l in CASES[name]]
    for name, mottled in (('pair', False), ('mottled', True)):
        figure(mottled)[1].tofile(os.path.join(out, f'{name}.parts.u8'))
    with open(os.path.join(out, 'cases.json'), 'w') as f:
        json.dump(index, f)
    return 0


def decode_main(argv):
    """decode OUT_DIR NAME: the reference decoder on the graph encoder's outputs written by the test."""
    out, name = argv[2], argv[3]
    with open(os.path.join(out, 'cases.json')) as f:
        cases = json.load(f)[name]
    read = lambda k, shape: np.fromfile(os.path.join(out, f'{name}.graph.{k}.f32'), '<f4').reshape(shape)  # noqa: E731
    embed, hr0, hr1 = read('embed', (4, 256, 256)), read('hr0', (4, 256, 256)), read('hr1', (4, 64, 64))
    for i, c in enumerate(cases):
        masks, scores = reference.decode(embed, hr0, hr1, c['points'], c['labels'])
        masks.astype('<f4').tofile(os.path.join(out, f'{name}.case{i}.masks.f32'))
        scores.astype('<f4').tofile(os.path.join(out, f'{name}.case{i}.scores.f32'))
    return 0


if __name__ == '__main__':
    sys.exit(decode_main(sys.argv) if len(sys.argv) > 1 and sys.argv[1] == 'decode' else main(sys.argv))
