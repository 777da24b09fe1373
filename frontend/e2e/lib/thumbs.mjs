// An edited thumbnail of a photo with brushed masks, set beside the same edits
// drawn by the shared renderer on the page and encoded from its canvas.

/**
 * Runs in the page (sent as text): `modules` names where the page keeps the
 * render and backend modules (a bundle's global, or the app's debug hook).
 * Answers the sizes, the largest and the mean difference of the two pictures'
 * channels, the thumbnail's red at a spot under the first mask and at the
 * same spot mirrored top to bottom, and how often the page measured a
 * distance with Math.hypot while the thumbnail was made (brushes are painted
 * that way, pixel by pixel).
 */
export async function brushedThumbBesideCanvas({ photo, modules }) {
  const { render, backend } = modules === "app" ? window.__quillmere : { render: globalThis.QM, backend: globalThis.QM };
  // Brushed masks near the top only, so a picture read back upside down shows.
  const stroke = (y, erase = false) => ({
    size: erase ? 0.03 : 0.08,
    feather: 0.5,
    flow: 1,
    erase,
    pts: Array.from({ length: 60 }, (_, i) => [0.1 + i * 0.013, y + 0.04 * Math.sin(i / 5)]).flat(),
  });
  const brushMask = (id, strokes, adj) => ({ id, name: id, on: true, invert: false, amount: 100, parts: [{ mode: "add", shape: { type: "brush", strokes } }], adj });
  const p = {
    ...photo,
    id: "brushed-" + Math.random(),
    edits: {
      ...photo.edits,
      exposure: 0.3,
      masks: [brushMask("m1", [stroke(0.15), stroke(0.26, true)], { exposure: -2 }), brushMask("m2", [stroke(0.3)], { temp: 60, saturation: 50 })],
    },
  };
  const hypot = Math.hypot;
  let onPage = 0;
  Math.hypot = (...v) => (onPage++, hypot(...v));
  let url;
  try {
    url = await render.thumbFor(p);
  } finally {
    Math.hypot = hypot;
  }
  const thumb = await (await fetch(url)).blob();
  const reference = await render.queueRender(async () => {
    const r = render.sharedRenderer();
    const bitmap = await createImageBitmap(await (await fetch(await backend.baseThumb(p.path))).blob());
    r.setSource(bitmap, bitmap.width, bitmap.height);
    r.path = p.path;
    return render.encodeCanvas(r.renderToCanvas(p.edits, bitmap.width, bitmap.height), "image/jpeg", 0.85);
  });
  const pixels = async (blob) => {
    const b = await createImageBitmap(blob);
    const g = new OffscreenCanvas(b.width, b.height).getContext("2d");
    g.drawImage(b, 0, 0);
    return { w: b.width, h: b.height, data: g.getImageData(0, 0, b.width, b.height).data };
  };
  const a = await pixels(thumb);
  const b = await pixels(reference);
  let most = 0;
  let total = 0;
  for (let i = 0; i < a.data.length; i++) {
    const d = Math.abs(a.data[i] - (b.data[i] ?? 0));
    most = Math.max(most, d);
    total += d;
  }
  const x = Math.round(a.w * 0.75);
  const y = Math.round(a.h * 0.12);
  const red = (px, py) => a.data[(py * a.w + px) * 4];
  return { size: [a.w, a.h, b.w, b.h], most, mean: total / a.data.length, onPage, top: red(x, y), mirrored: red(x, a.h - 1 - y) };
}
