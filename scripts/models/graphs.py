"""Writes the two subject model files as ONNX graphs (opset 15, standard operators only).

The encoder is the saliency network with the picture's normalisation in front
and the cost maps of reference.encode behind it; the decoder is reference.decode
written as a graph with no learned weights. reference.py holds the maths and
the tuning constants; this file only spells them in ONNX.

usage: graphs.py SALIENCY_ONNX OUT_ENCODER OUT_DECODER
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference import BIG, D65, P, SRGB_TO_XYZ  # noqa: E402

OPSET = 15
SALIENCY_IN = 'input'
SALIENCY_OUT = 'output'


class Graph:
    """Nodes and constants under unique names with a prefix, and the operators the maths needs."""

    def __init__(self, prefix):
        self.prefix, self.count, self.nodes, self.inits = prefix, 0, [], []

    def name(self, base='t'):
        self.count += 1
        return f'{self.prefix}{base}_{self.count}'

    def const(self, v, dtype=np.float32):
        n = self.name('c')
        self.inits.append(numpy_helper.from_array(np.asarray(v, dtype=dtype), n))
        return n

    def op(self, op, *ins, out=None, **attrs):
        o = out or self.name(op.lower())
        self.nodes.append(helper.make_node(op, list(ins), [o], name=self.name('n'), **attrs))
        return o

    def f(self, v): return self.const(np.float32(v))
    def ints(self, v): return self.const(v, np.int64)
    def add(self, a, b): return self.op('Add', a, b)
    def sub(self, a, b): return self.op('Sub', a, b)
    def mul(self, a, b): return self.op('Mul', a, b)
    def div(self, a, b): return self.op('Div', a, b)
    def relu(self, a): return self.op('Relu', a)
    def max(self, *a): return self.op('Max', *a)
    def min(self, *a): return self.op('Min', *a)
    def ge(self, a, b): return self.op('GreaterOrEqual', a, b)
    def le(self, a, b): return self.op('LessOrEqual', a, b)
    def gt(self, a, b): return self.op('Greater', a, b)
    def where(self, c, a, b): return self.op('Where', c, a, b)
    def float(self, b): return self.op('Cast', b, to=TensorProto.FLOAT)
    def all_max(self, x): return self.op('ReduceMax', x, axes=[0, 1, 2, 3], keepdims=1)
    def all_min(self, x): return self.op('ReduceMin', x, axes=[0, 1, 2, 3], keepdims=1)
    def slice(self, x, starts, ends, axes): return self.op('Slice', x, self.ints(starts), self.ints(ends), self.ints(axes))
    def channel(self, x, i): return self.slice(x, [i], [i + 1], [1])
    def avgpool(self, x, k): return self.op('AveragePool', x, kernel_shape=[k, k], strides=[k, k])
    def maxpool(self, x, k): return self.op('MaxPool', x, kernel_shape=[k, k], strides=[k, k])
    def maxpool3(self, x): return self.op('MaxPool', x, kernel_shape=[3, 3], strides=[1, 1], pads=[1, 1, 1, 1])
    def minpool3(self, x): return self.op('Neg', self.maxpool3(self.op('Neg', x)))

    def up2(self, x):
        return self.op('Resize', x, '', self.const([1, 1, 2, 2]), mode='nearest',
                       coordinate_transformation_mode='asymmetric', nearest_mode='floor')

    def up2_linear(self, x):
        return self.op('Resize', x, '', self.const([1, 1, 2, 2]), mode='linear', coordinate_transformation_mode='half_pixel')

    def maxpool_odd(self, x, k):
        """k x k window (k odd), stride 1, the picture's edge ignored"""
        r = k // 2
        return self.op('MaxPool', x, kernel_shape=[k, k], strides=[1, 1], pads=[r, r, r, r])

    def coarse(self, c, k, out=None):
        mixed = self.add(self.mul(self.avgpool(c, k), self.f(P['cmix'])), self.mul(self.maxpool(c, k), self.f(1 - P['cmix'])))
        return self.op('Mul', mixed, self.f(k), out=out)

    def grad_mag(self, x):
        p = self.op('Pad', x, self.ints([0, 0, 1, 1, 0, 0, 1, 1]), mode='edge')
        gx = self.mul(self.sub(self.slice(p, [1, 2], [-1, 2**62], [2, 3]), self.slice(p, [1, 0], [-1, -2], [2, 3])), self.f(0.5))
        gy = self.mul(self.sub(self.slice(p, [2, 1], [2**62, -1], [2, 3]), self.slice(p, [0, 1], [-2, -1], [2, 3])), self.f(0.5))
        ss = self.op('ReduceSum', self.add(self.mul(gx, gx), self.mul(gy, gy)), self.ints([1]), keepdims=1)
        return self.op('Sqrt', self.add(ss, self.f(1e-8)))


def value(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def encoder_head(b):
    """The cost maps of reference.encode from 'image' and the network's 'output'."""
    S = b.avgpool(SALIENCY_OUT, 4)
    rgb = b.avgpool('image', 4)
    lin = b.where(b.le(rgb, b.f(0.04045)), b.div(rgb, b.f(12.92)),
                  b.op('Pow', b.div(b.add(rgb, b.f(0.055)), b.f(1.055)), b.f(2.4)))
    xyz = b.op('Conv', lin, b.const((SRGB_TO_XYZ / D65[:, None]).reshape(3, 3, 1, 1)))
    fx = b.op('Pow', b.add(xyz, b.f(1e-6)), b.f(1 / 3))
    to_lab = np.array([[0, 116, 0], [500, -500, 0], [0, 200, -200]]) / 100.0
    lab = b.op('Conv', fx, b.const(to_lab.reshape(3, 3, 1, 1)), b.const([-0.16, 0, 0]))
    Ec = b.grad_mag(lab)
    Es = b.grad_mag(S)
    Smin = b.minpool3(S)
    colour_edge = b.mul(b.f(P['a_col']), b.relu(b.sub(Ec, b.f(P['t_col']))))
    c_col = b.add(b.add(b.add(b.f(P['eps']), b.mul(b.f(P['b_col']), Ec)), colour_edge),
                  b.mul(b.f(P['g_es']), b.relu(b.sub(Es, b.f(P['t_es'])))))
    outside = b.mul(colour_edge, b.sub(b.f(1.0), Smin))

    def object_cost(th):
        return b.add(b.add(b.f(P['eps']), outside), b.mul(b.f(P['g_obj'] / th), b.relu(b.sub(b.f(th), S))))
    c_o5 = object_cost(P['th2'])
    c_o2 = object_cost(P['th3'])
    c_in = b.add(c_o5, b.mul(b.mul(b.f(P['a_in']), b.relu(b.sub(Ec, b.f(P['t_in'])))), Smin))
    b.op('Concat', S, lab, axis=1, out='embed')
    b.op('Concat', c_col, c_o5, c_o2, c_in, axis=1, out='hr0')
    b.coarse('hr0', 4, out='hr1')


def build_encoder(saliency, doc=''):
    """The encoder model around a loaded saliency network ('input' image − 0.5 → 'output' [1,1,1024,1024])."""
    m = saliency
    g = m.graph
    for n in g.node:
        for i, x in enumerate(n.input):
            if x == SALIENCY_IN:
                n.input[i] = 'enc_saliency_in'
    pre = Graph('enc_pre_')
    pre.op('Sub', 'image', pre.f(0.5), out='enc_saliency_in')
    post = Graph('enc_')
    encoder_head(post)
    del g.input[:]
    g.input.extend([value('image', [1, 3, 1024, 1024])])
    del g.output[:]
    g.output.extend([value('embed', [1, 4, 256, 256]), value('hr0', [1, 4, 256, 256]), value('hr1', [1, 4, 64, 64])])
    nodes = pre.nodes + list(g.node) + post.nodes
    del g.node[:]
    g.node.extend(nodes)
    g.initializer.extend(pre.inits + post.inits)
    g.name = 'subject_encoder'
    m.doc_string = doc
    prune(m)
    # The network's file imports many operator domains; keep the ones its nodes use.
    used = {n.domain for n in g.node} | {''}
    keep = [o for o in m.opset_import if o.domain in used]
    del m.opset_import[:]
    m.opset_import.extend(keep)
    del m.metadata_props[:]
    onnx.checker.check_model(m)
    return m


def prune(m):
    """Keeps the nodes and constants the outputs need (the network has side outputs), in an order that runs."""
    g = m.graph
    producer = {o: n for n in g.node for o in n.output}
    need, stack, keep = set(), [o.name for o in g.output], set()
    while stack:
        t = stack.pop()
        if t in need:
            continue
        need.add(t)
        n = producer.get(t)
        if n is not None and id(n) not in keep:
            keep.add(id(n))
            stack.extend(x for x in n.input if x)
    nodes = [n for n in g.node if id(n) in keep]
    ready = {i.name for i in g.input} | {i.name for i in g.initializer} | {''}
    order = []
    while nodes:
        rest = []
        for n in nodes:
            if all(x in ready for x in n.input):
                order.append(n)
                ready.update(n.output)
            else:
                rest.append(n)
        if len(rest) == len(nodes):
            raise ValueError('the graph has a cycle or an input nothing makes')
        nodes = rest
    del g.node[:]
    g.node.extend(order)
    inits = [i for i in g.initializer if i.name in need]
    del g.initializer[:]
    g.initializer.extend(inits)


def build_decoder():
    b = Graph('dec_')
    S = b.channel('embed', 0)
    # One ignored point more, so that a list of no prompts still has a shape.
    pts = b.op('Concat', 'points', b.const(np.full((1, 1, 2), -1000.0)), axis=1)
    lbl = b.op('Concat', 'labels', b.const(np.full((1, 1), -1.0)), axis=1)
    grid = b.ints([1, -1, 1, 1])
    px = b.op('Reshape', b.div(b.slice(pts, [0], [1], [2]), b.f(4.0)), grid)   # [1,n,1,1] in cells of the 256 grid
    py = b.op('Reshape', b.div(b.slice(pts, [1], [2], [2]), b.f(4.0)), grid)
    L = b.op('Reshape', lbl, grid)
    gx = b.const((np.arange(256) + 0.5).reshape(1, 1, 1, 256))
    gy = b.const((np.arange(256) + 0.5).reshape(1, 1, 256, 1))

    def cells(cx, cy):
        ex = b.float(b.le(b.op('Abs', b.sub(gx, cx)), b.f(1.0)))
        ey = b.float(b.le(b.op('Abs', b.sub(gy, cy)), b.f(1.0)))
        return b.mul(ex, ey)
    around = cells(px, py)                                                  # [1,n,256,256]

    def label_is(v): return b.op('Equal', L, b.f(v))
    def seeds(v): return b.op('ReduceMax', b.mul(around, b.float(label_is(v))), axes=[1], keepdims=1)
    pos_pts = seeds(1.0)
    neg = seeds(0.0)
    is_tl = label_is(2.0)
    is_br = label_is(3.0)
    has_box = b.gt(b.mul(b.all_max(b.float(is_tl)), b.all_max(b.float(is_br))), b.f(0.5))
    x0 = b.all_min(b.where(is_tl, px, b.f(BIG)))
    y0 = b.all_min(b.where(is_tl, py, b.f(BIG)))
    x1 = b.all_max(b.where(is_br, px, b.f(-BIG)))
    y1 = b.all_max(b.where(is_br, py, b.f(-BIG)))
    in_box = b.mul(b.mul(b.float(b.ge(gx, x0)), b.float(b.le(gx, x1))), b.mul(b.float(b.ge(gy, y0)), b.float(b.le(gy, y1))))
    inside = b.where(has_box, in_box, b.const(np.ones((1, 1, 256, 256))))
    Sb = b.mul(S, inside)
    mxS = b.all_max(Sb)
    centre = cells(b.mul(b.add(x0, x1), b.f(0.5)), b.mul(b.add(y0, y1), b.f(0.5)))
    box_seeds = b.where(b.ge(mxS, b.f(0.1)), b.float(b.ge(Sb, b.mul(mxS, b.f(0.5)))), centre)
    has_pos = b.gt(b.all_max(pos_pts), b.f(0.5))
    use_pts = b.gt(b.max(b.float(has_pos), b.sub(b.f(1.0), b.float(has_box))), b.f(0.5))
    pos = b.where(use_pts, pos_pts, box_seeds)
    seed = b.op('Concat', pos_pts, pos, pos, pos, neg, b.sub(b.f(1.0), inside), axis=1)   # [1,6,256,256]
    c = b.op('Concat', 'hr0', b.channel('hr0', 0), b.channel('hr0', 3), axis=1)
    c64 = b.op('Concat', 'hr1', b.channel('hr1', 0), b.channel('hr1', 3), axis=1)

    # Distances are kept negated (E = −D) so that each step is a MaxPool, a Sub and a Max.
    def propagate(E, cost, n):
        for _ in range(n):
            E = b.max(E, b.sub(b.maxpool3(E), cost))
        return E

    def start(s, cost):
        return b.where(b.gt(s, b.f(0)), b.op('Neg', cost), b.f(-BIG))
    it = P['iters']
    E = propagate(start(b.maxpool(seed, 4), c64), c64, it[0])
    c128 = b.coarse(c, 2)
    E = propagate(b.max(b.up2(E), start(b.maxpool(seed, 2), c128)), c128, it[1])
    # The fine pass starts from the coarse distances smoothly interpolated, and near an edge from
    # the largest coarse distance around (reference.geodesic).
    E = b.max(E, b.f(-P['cap']))
    r = P['band']
    edge = b.float(b.gt(b.channel('hr0', 0), b.f(P['t_band'])))
    edge = b.op('MaxPool', edge, kernel_shape=[1, 2 * r + 1], strides=[1, 1], pads=[0, r, 0, r])
    band = b.op('MaxPool', edge, kernel_shape=[2 * r + 1, 1], strides=[1, 1], pads=[r, 0, r, 0])
    far = b.up2(b.op('Neg', b.maxpool_odd(b.op('Neg', E), 5)))
    E = b.where(b.gt(band, b.f(0.5)), far, b.up2_linear(E))
    E = propagate(b.max(E, b.where(b.gt(seed, b.f(0)), b.f(0.0), b.f(-BIG))), c, it[2])
    D = b.op('Neg', E)
    Dpc, Dp5, Dp2, Dpi, Dr, Dbi = (b.channel(D, i) for i in range(6))
    comp_c = b.sub(Dr, Dpc)
    comp_i = b.sub(Dbi, Dpi)

    def logit(tau, Dp, comp): return b.mul(b.f(P['k']), b.min(b.sub(b.f(tau), Dp), comp))
    L_c1 = logit(P['tau1'], Dpc, comp_c)
    L_ck = logit(P['tau_k'], Dpc, comp_c)
    L_c2 = logit(P['tau2c'], Dpc, comp_c)
    L_c3 = logit(P['tau3c'], Dpc, comp_c)
    L_o5 = logit(P['tau2'], Dp5, comp_i)
    L_o2 = logit(P['tau3'], Dp2, comp_i)
    not_removed = b.op('Neg', logit(P['tau_r'], Dr, b.op('Neg', comp_c)))
    sal_click = b.ge(b.all_max(b.mul(S, pos_pts)), b.f(P['th2']))
    masks = b.op('Concat', b.max(L_o5, L_ck), L_c1, b.where(sal_click, L_o5, L_c2), b.where(sal_click, L_o2, L_c3), axis=1)
    b.op('Reshape', b.min(masks, not_removed), b.ints([4, 256, 256]), out='masks')

    planes = b.ints([1, 2])
    def count(cond): return b.op('ReduceSum', b.float(cond), planes, keepdims=0)
    stab = b.div(count(b.gt('masks', b.f(1.0))), b.max(count(b.gt('masks', b.f(-1.0))), b.f(1.0)))
    inside_m = b.float(b.gt('masks', b.f(0.0)))
    area = b.op('ReduceMean', inside_m, axes=[1, 2], keepdims=0)
    not_tiny = b.op('Clip', b.div(area, b.f(0.002)), b.f(0.0), b.f(1.0))
    not_all = b.op('Clip', b.div(b.sub(b.f(0.95), area), b.f(0.1)), b.f(0.0), b.f(1.0))
    S3 = b.op('Reshape', S, b.ints([1, 256, 256]))
    salin = b.div(b.op('ReduceSum', b.mul(inside_m, S3), planes, keepdims=0),
                  b.max(b.op('ReduceSum', inside_m, planes, keepdims=0), b.f(1.0)))
    b.op('Mul', b.mul(b.mul(stab, not_tiny), not_all), b.add(b.f(0.6), b.mul(b.f(0.4), salin)), out='scores')
    graph = helper.make_graph(
        b.nodes, 'subject_decoder',
        [value('embed', [1, 4, 256, 256]), value('hr0', [1, 4, 256, 256]), value('hr1', [1, 4, 64, 64]),
         value('points', [1, 'n', 2]), value('labels', [1, 'n'])],
        [value('masks', [4, 256, 256]), value('scores', [4])], b.inits)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid('', OPSET)], producer_name='quillmere-models', ir_version=8)
    m.doc_string = ('Prompt decoder with no learned weights: geodesic distances over the encoder cost maps from '
                    'point and box seeds, remove points taking away their own colour patch; masks[0] answers a list '
                    'of prompts, masks[1..3] are growing answers to one point.')
    onnx.checker.check_model(m)
    return m


ENCODER_DOC = ('Subject encoder: the ISNet saliency network (general use, uint8 weights) from the npm package '
               '@imgly/background-removal-data {version} (licence: see the text file beside this one), with colour and '
               'edge cost maps for the prompt decoder. Input "image" [1,3,1024,1024]: sRGB values / 255.')


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    import json
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'pins.json')) as f:
        version = json.load(f)['version']
    onnx.save(build_encoder(onnx.load(argv[1]), ENCODER_DOC.format(version=version)), argv[2])
    onnx.save(build_decoder(), argv[3])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
