// The twelve sample photos the program draws itself. The drawing is fixed
// (seeded generator, palettes, rounding) because the pictures are written to
// disk under fixed names and must come out the same every time.

export const SAMPLE_COUNT = 12;

export const PALETTES: readonly (readonly [string, string, string, string])[] = [
  ["#f6b26b", "#c95f4a", "#2b3a67", "#1c4a3a"],
  ["#8ecae6", "#bfd7ea", "#49654a", "#2f4a2c"],
  ["#f4a6c0", "#f7d08a", "#6a4c93", "#2d2a4a"],
  ["#d9d4c7", "#9aa5a0", "#4c5a5e", "#2a3032"],
  ["#ffd166", "#ef8354", "#3d5a80", "#1b2a41"],
  ["#a7c957", "#f2e8cf", "#6a994e", "#386641"],
];

export const SWATCHES: readonly string[] = [
  "#e5484d", "#f08c3a", "#e6c93a", "#4cb05a", "#3fb8b0", "#4a7fe0",
  "#8d5fd6", "#d457b5", "#f5f5f5", "#b0b0b0", "#6a6a6a", "#1c1c1c",
];

export const SAMPLE_CAMERAS = [
  { camera: "Sample Camera R5", lens: "24-70mm F2.8", iso: 100, shutter: "1/250", aperture: 8, focal: 35 },
  { camera: "Sample Camera Z8", lens: "70-200mm F2.8", iso: 400, shutter: "1/1000", aperture: 4, focal: 135 },
  { camera: "Sample Camera A7R", lens: "85mm F1.4", iso: 200, shutter: "1/500", aperture: 2, focal: 85 },
] as const;

export function sampleSize(i: number): { w: number; h: number } {
  return i % 3 === 2 ? { w: 1200, h: 1800 } : { w: 1800, h: 1200 };
}

export function sampleName(i: number): string {
  return "Sample_" + String(i + 1).padStart(4, "0") + ".jpg";
}

export function sampleSeed(i: number): number {
  return 7 + 131 * i;
}

/** Park–Miller minimal standard generator; every product stays below 2^53, so doubles are exact. */
export function parkMiller(seed: number): () => number {
  let s = seed;
  return () => {
    s = (s * 16807) % 2147483647;
    return s / 2147483647;
  };
}

/** The 61 points of ridge k, after the bottom-left corner and before the bottom-right one. */
export function ridgePoints(k: number, w: number, h: number, draw: () => number): [number, number][] {
  const base = h * (0.5 + 0.11 * k);
  const amp = h * (0.12 - 0.02 * k);
  const pts: [number, number][] = [];
  let y = base;
  for (let n = 0; n <= 60; n++) {
    const x = (n * w) / 60;
    y += (draw() - 0.5) * amp * 0.35;
    y = Math.min(base + amp, Math.max(base - amp, y));
    pts.push([x, y]);
  }
  return pts;
}

/** Adds one draw's grain to the RGB of each pixel; the clamped array rounds halves to even. */
export function addGrain(pixels: Uint8ClampedArray, draw: () => number): void {
  for (let i = 0; i < pixels.length; i += 4) {
    const t = (draw() - 0.5) * 16;
    pixels[i] = pixels[i] + t;
    pixels[i + 1] = pixels[i + 1] + t;
    pixels[i + 2] = pixels[i + 2] + t;
  }
}

export function samplePicture(i: number): HTMLCanvasElement {
  const { w: W, h: H } = sampleSize(i);
  const p = PALETTES[i % 6];
  const canvas = document.createElement("canvas");
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext("2d", { willReadFrequently: true })!;

  const sky = ctx.createLinearGradient(0, 0, 0, 0.62 * H);
  sky.addColorStop(0, p[2]);
  sky.addColorStop(0.7, p[1]);
  sky.addColorStop(1, p[0]);
  ctx.fillStyle = sky;
  ctx.fillRect(0, 0, W, H);

  const cx = W * (0.25 + 0.1 * i);
  const cy = H * 0.5;
  const glow = ctx.createRadialGradient(cx, cy, 0, cx, cy, 0.45 * H);
  glow.addColorStop(0, "rgba(255,244,214,.95)");
  glow.addColorStop(0.12, "rgba(255,225,160,.55)");
  glow.addColorStop(1, "rgba(255,225,160,0)");
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, W, H);

  const draw = parkMiller(sampleSeed(i));
  for (let k = 0; k < 4; k++) {
    ctx.beginPath();
    ctx.moveTo(0, H);
    for (const [x, y] of ridgePoints(k, W, H, draw)) ctx.lineTo(x, y);
    ctx.lineTo(W, H);
    ctx.closePath();
    ctx.globalAlpha = 0.55 + 0.15 * k;
    ctx.fillStyle = k < 2 ? p[2] : p[3];
    ctx.fill();
  }
  ctx.globalAlpha = 1;

  const f = W / 26;
  SWATCHES.forEach((colour, n) => {
    ctx.fillStyle = colour;
    ctx.fillRect(0.04 * W + n * 1.12 * f, 0.9 * H, f, f);
  });

  const img = ctx.getImageData(0, 0, W, H);
  addGrain(img.data, draw);
  ctx.putImageData(img, 0, 0);
  return canvas;
}

export function sampleJpeg(i: number): Promise<Blob> {
  const canvas = samplePicture(i);
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (b) => {
        canvas.width = 0;
        canvas.height = 0;
        if (b) resolve(b);
        else reject(new Error("The sample photo could not be encoded."));
      },
      "image/jpeg",
      0.92,
    ),
  );
}

/** What the browser preview records for sample i, besides its path and size. */
export function previewSampleEntry(i: number, size: number) {
  const { w, h } = sampleSize(i);
  const two = (n: number) => String(n).padStart(2, "0");
  return {
    path: "demo:" + i,
    name: sampleName(i),
    folder: i < 8 ? "Samples/Landscape" : "Samples/Studio",
    size,
    modified: 1_700_000_000 + 3_600 * i,
    width: w,
    height: h,
    taken: `2026-10-${two(10 + i)} 08:${two(10 + 3 * i)}:00`,
    ...SAMPLE_CAMERAS[i % 3],
  };
}
