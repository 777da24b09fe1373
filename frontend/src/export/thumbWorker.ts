// What the thumbnails' worker does (thumbWork.ts starts it): the work of an
// edited thumbnail that needs no graphics device, away from the page's
// thread. It paints brush layers exactly as the page would, and encodes the
// pixels read back from the renderer as a JPEG, as the web view encodes a
// canvas; where the worker has no canvas to encode with, it hands the pixels
// back for the page to encode.

import { paintBrush } from "../masks";
import type { Rect, Stroke } from "../develop";

/** What the page asks: brush layers painted for a source of srcW × srcH, or pixels encoded. */
export type ThumbOrder =
  | { kind: "paint"; id: number; layers: Stroke[][]; frame: Rect; srcW: number; srcH: number }
  | {
      kind: "encode";
      id: number;
      /** RGBA, w × h, rows bottom first as a drawing buffer reads back. */
      pixels: ArrayBuffer;
      w: number;
      h: number;
      type: string;
      quality: number;
    };

/** What the worker answers; "pixels" gives back the picture, rows top first and opaque, for the page to encode. */
export type ThumbAnswer =
  | { kind: "ready" }
  | { kind: "painted"; id: number; rasters: Uint8Array[] }
  | { kind: "encoded"; id: number; blob: Blob }
  | { kind: "pixels"; id: number; pixels: Uint8ClampedArray }
  | { kind: "failed"; id: number; reason: string };

type Post = (answer: ThumbAnswer, transfer?: Transferable[]) => void;

/** Rows put top first and every pixel made opaque, as a canvas encoded to JPEG shows the drawing buffer. */
export function uprightOpaque(pixels: ArrayBuffer, w: number, h: number): Uint8ClampedArray<ArrayBuffer> {
  const from = new Uint8Array(pixels);
  const out = new Uint8ClampedArray(w * h * 4);
  const row = w * 4;
  for (let y = 0; y < h; y++) out.set(from.subarray((h - 1 - y) * row, (h - y) * row), y * row);
  for (let i = 3; i < out.length; i += 4) out[i] = 255;
  return out;
}

async function encode(order: Extract<ThumbOrder, { kind: "encode" }>, post: Post): Promise<void> {
  const { id, w, h, type, quality } = order;
  const pixels = uprightOpaque(order.pixels, w, h);
  let blob: Blob | null = null;
  if (typeof OffscreenCanvas !== "undefined") {
    try {
      const canvas = new OffscreenCanvas(w, h);
      const g = canvas.getContext("2d");
      if (g) {
        g.putImageData(new ImageData(pixels, w, h), 0, 0);
        blob = await canvas.convertToBlob({ type, quality });
      }
    } catch {
      blob = null;
    }
  }
  // A blob of another type is what a web view answers for a type it cannot write.
  if (blob && blob.type === type) post({ kind: "encoded", id, blob });
  else post({ kind: "pixels", id, pixels }, [pixels.buffer]);
}

/** The handler of the worker's orders; `post` reaches the page. */
export function serveThumbs(post: Post): (event: { data: ThumbOrder }) => void {
  return ({ data }) => {
    try {
      if (data.kind === "paint") {
        const rasters = data.layers.map((strokes) => paintBrush(strokes, data.frame, data.srcW, data.srcH));
        post({ kind: "painted", id: data.id, rasters }, rasters.map((r) => r.buffer));
      } else {
        encode(data, post).catch((err: unknown) => post({ kind: "failed", id: data.id, reason: String(err) }));
      }
    } catch (err) {
      post({ kind: "failed", id: data.id, reason: String(err) });
    }
  };
}
