"""The subject models' maths in numpy: the reference the ONNX graphs must match.

Encoder post-processing: from the picture (3 x 1024 x 1024, 0..1) and the
saliency network's probability map (1024 x 1024) to
  embed [4,256,256]: saliency S, then CIE L, a, b (divided by 100);
  hr0   [4,256,256]: per-pixel path costs: colour patch, salient object (S > 0.5),
                     looser object (S > 0.2), object with strong inner edges;
  hr1   [4,64,64]:   the same costs on a 64 x 64 grid for the coarse passes.
Decoder: geodesic growth from the prompt seeds over those costs (min-plus
propagation on three grids, coarse to fine), a box as the limit of the salient
growth, keep points adding their colour patch, remove points taking away
theirs; four candidate masks as logits and a score for each.
Prompt points are in model pixels (0..1024), labels 1 keep, 0 remove, 2 and 3
the corners of a box.
"""
import numpy as np

BIG = 1e4
# tau_k: reach of the keep points' colour patch in the answer to a list; tau_r: reach of a remove point;
# band, t_band: how near (fine cells) to how strong a colour cost the fine pass distrusts the coarse ones;
# cap: the largest distance carried from the coarse passes into the fine one.
P = dict(eps=0.001, t_col=0.04, a_col=2.0, g_es=3.0, t_es=0.03, g_obj=4.0, th2=0.5, th3=0.2, t_in=0.12, a_in=3.0,
         cmix=0.5, tau1=0.25, tau2c=0.8, tau3c=2.0, tau2=0.8, tau3=1.6, tau_k=0.8, tau_r=1.2, k=20.0, iters=(32, 48, 24),
         band=3, t_band=0.05, cap=50.0, b_col=0.5)
SRGB_TO_XYZ = np.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722], [0.0193, 0.1192, 0.9505]])
D65 = np.array([0.9505, 1.0, 1.089])


def avgpool(a, k):
    c, h, w = a.shape
    return a.reshape(c, h // k, k, w // k, k).mean((2, 4))


def maxpool(a, k):
    c, h, w = a.shape
    return a.reshape(c, h // k, k, w // k, k).max((2, 4))


def maxpool3(a):
    """3 x 3 window, stride 1, padded with a value nothing reaches"""
    c, h, w = a.shape
    p = np.pad(a, ((0, 0), (1, 1), (1, 1)), constant_values=-BIG * 10)
    out = a.copy()
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            out = np.maximum(out, p[:, dy:dy + h, dx:dx + w])
    return out


def maxpool5(a):
    """5 x 5 window, stride 1, edges clamped"""
    c, h, w = a.shape
    p = np.pad(a, ((0, 0), (2, 2), (2, 2)), mode='edge')
    return np.max([p[:, dy:dy + h, dx:dx + w] for dy in range(5) for dx in range(5)], 0)


def minpool3(a):
    return -maxpool3(-a)


def srgb_to_lab(rgb):
    lin = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4)
    xyz = np.einsum('ij,jhw->ihw', SRGB_TO_XYZ, lin) / D65[:, None, None]
    f = np.cbrt(xyz + 1e-6)
    return np.stack([116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])]) / 100.0


def grad_mag(x):
    """central differences with edge padding, summed over the channels"""
    p = np.pad(x, ((0, 0), (1, 1), (1, 1)), mode='edge')
    gx = (p[:, 1:-1, 2:] - p[:, 1:-1, :-2]) * 0.5
    gy = (p[:, 2:, 1:-1] - p[:, :-2, 1:-1]) * 0.5
    return np.sqrt((gx ** 2 + gy ** 2).sum(0, keepdims=True) + 1e-8)


def coarse(c, k):
    """a cost on a k times coarser grid: a mix of the mean and the max of each block, per coarse step"""
    return k * (P['cmix'] * avgpool(c, k) + (1 - P['cmix']) * maxpool(c, k))


def relu(x):
    return np.maximum(x, 0)


def encode(img01, sal1024):
    """img01 [3,1024,1024] in 0..1, sal1024 [1024,1024] saliency probability -> embed, hr0, hr1"""
    rgb = avgpool(img01, 4)
    S = avgpool(sal1024[None], 4)
    lab = srgb_to_lab(rgb)
    Ec = grad_mag(lab)
    Es = grad_mag(S)
    Smin = minpool3(S)
    colour_edge = P['a_col'] * relu(Ec - P['t_col'])
    # colour patches, stopped at saliency edges; the small share of every colour change makes two
    # seeds in one smooth patch meet where its colour changes most, not on a line of the grid
    c_col = P['eps'] + P['b_col'] * Ec + colour_edge + P['g_es'] * relu(Es - P['t_es'])
    outside = colour_edge * (1 - Smin)
    c_o5 = P['eps'] + outside + P['g_obj'] * relu(P['th2'] - S) / P['th2']
    c_o2 = P['eps'] + outside + P['g_obj'] * relu(P['th3'] - S) / P['th3']
    c_in = c_o5 + P['a_in'] * relu(Ec - P['t_in']) * Smin                 # strong inner edges part competing seeds
    cost = np.concatenate([c_col, c_o5, c_o2, c_in]).astype(np.float32)
    return np.concatenate([S, lab]).astype(np.float32), cost, coarse(cost, 4).astype(np.float32)


def propagate(D, c, iters):
    for _ in range(iters):
        D = np.minimum(D, minpool3(D) + c)
    return D


def up2_linear(a):
    """bilinear doubling of each side, pixel centres aligned, edges clamped"""
    def axis(a, ax):
        n = a.shape[ax]
        src = np.clip((np.arange(2 * n) + 0.5) / 2 - 0.5, 0, n - 1)
        i0 = np.floor(src).astype(int)
        i1 = np.minimum(i0 + 1, n - 1)
        f = (src - i0).reshape([-1 if k == ax else 1 for k in range(a.ndim)])
        return np.take(a, i0, ax) * (1 - f) + np.take(a, i1, ax) * f
    return axis(axis(a, 1), 2)


def edge_band(c_col):
    """pixels within P['band'] of a colour or saliency edge, where the coarse distances are not trusted"""
    r = P['band']
    e = (c_col > P['t_band']).astype(np.float64)
    p = np.pad(e, ((0, 0), (r, r), (r, r)))
    h, w = e.shape[1:]
    rows = np.max([p[:, :, k:k + w] for k in range(2 * r + 1)], 0)
    return np.max([rows[:, k:k + h, :] for k in range(2 * r + 1)], 0)


def geodesic(seed, c, c64, band):
    """Distances from the seeds over the costs, coarse to fine. The fine pass starts from the coarse
    distances smoothly interpolated, and near an edge from the largest coarse distance around, which
    only the fine paths then lower: a border between regions settles on the edge itself, not on the
    side of a coarse cell that straddles it."""
    it = P['iters']
    D = np.where(maxpool(seed, 4) > 0, c64, BIG)
    D = propagate(D, c64, it[0])
    c128 = coarse(c, 2)
    D = np.minimum(D.repeat(2, 1).repeat(2, 2), np.where(maxpool(seed, 2) > 0, c128, BIG))
    D = propagate(D, c128, it[1])
    D = np.minimum(D, P['cap'])
    D = np.where(band > 0, maxpool5(D).repeat(2, 1).repeat(2, 2), up2_linear(D))
    D = np.minimum(D, np.where(seed > 0, 0.0, BIG))
    return propagate(D, c, it[2])


def point_seeds(points, labels, want):
    """3 x 3 cells of the 256 grid around every point with the label `want`"""
    g = np.arange(256) + 0.5
    m = np.zeros((256, 256))
    for (x, y), l in zip(points, labels):
        if l == want:
            m = np.maximum(m, ((np.abs(g[None, :] - x / 4) <= 1.0) & (np.abs(g[:, None] - y / 4) <= 1.0)).astype(float))
    return m


def decode(embed, hr0, hr1, points, labels):
    S = embed[0]
    g = np.arange(256) + 0.5
    pos_pts = point_seeds(points, labels, 1)
    neg = point_seeds(points, labels, 0)
    tl = [p for p, l in zip(points, labels) if l == 2]
    br = [p for p, l in zip(points, labels) if l == 3]
    has_box = bool(tl) and bool(br)
    if has_box:
        x0, y0 = np.array(tl).min(0) / 4
        x1, y1 = np.array(br).max(0) / 4
        inside = ((g[None, :] >= x0) & (g[None, :] <= x1) & (g[:, None] >= y0) & (g[:, None] <= y1)).astype(float)
    else:
        inside = np.ones((256, 256))
    pos = pos_pts
    if pos.max() == 0 and has_box:   # a box alone: seeds in the most salient part of the box, else at its centre
        Sb = S * inside
        mx = Sb.max()
        pos = (Sb >= 0.5 * mx).astype(float) if mx >= 0.1 else point_seeds([((x0 + x1) * 2, (y0 + y1) * 2)], [1], 1)
    seed = np.stack([pos_pts, pos, pos, pos, neg, 1 - inside])
    c = np.concatenate([hr0, hr0[[0, 3]]])
    c64 = np.concatenate([hr1, hr1[[0, 3]]])
    Dpc, Dp5, Dp2, Dpi, Dr, Dbi = geodesic(seed, c, c64, edge_band(hr0[:1]))
    k = P['k']
    # Keep and remove points compete over colour patches; the box holds the salient growth in.
    comp_c = Dr - Dpc
    comp_i = Dbi - Dpi
    L_c1 = k * np.minimum(P['tau1'] - Dpc, comp_c)
    L_ck = k * np.minimum(P['tau_k'] - Dpc, comp_c)
    L_c2 = k * np.minimum(P['tau2c'] - Dpc, comp_c)
    L_c3 = k * np.minimum(P['tau3c'] - Dpc, comp_c)
    L_o5 = k * np.minimum(P['tau2'] - Dp5, comp_i)
    L_o2 = k * np.minimum(P['tau3'] - Dp2, comp_i)
    # A remove point takes away the patch it lies in: as far as its colour reaches, up to tau_r,
    # where it is nearer than every keep point. Nothing beyond an edge or far away goes with it.
    L_r = k * np.minimum(P['tau_r'] - Dr, -comp_c)
    sal_click = (S * pos_pts).max() >= P['th2']
    masks = np.stack([np.maximum(L_o5, L_ck), L_c1, L_o5 if sal_click else L_c2, L_o2 if sal_click else L_c3])
    masks = np.minimum(masks, -L_r)
    hi = (masks > 1).sum((1, 2))
    lo = (masks > -1).sum((1, 2))
    stab = hi / np.maximum(lo, 1)
    area = (masks > 0).mean((1, 2))
    salin = ((masks > 0) * S[None]).sum((1, 2)) / np.maximum((masks > 0).sum((1, 2)), 1)
    scores = stab * np.clip(area / 0.002, 0, 1) * np.clip((0.95 - area) / 0.1, 0, 1) * (0.6 + 0.4 * salin)
    return masks.astype(np.float32), scores.astype(np.float32)
