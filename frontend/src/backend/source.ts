// Photos turned into pixels for a renderer, and the base thumbnails of the grid.

import type { Source } from "../develop";
import { IN_APP, answerBytes, invokeCommand } from "./bridge";

export const RAW_EXTENSIONS = [
  "dng", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2",
  "pef", "srw", "3fr", "iiq", "erf", "kdc", "x3f", "raw", "rwl", "mrw", "dcr",
] as const;

const THUMB_EDGE = 512;
const THUMB_SLOTS = 4;

/** Pictures of the browser preview, held in memory for the life of the page ("demo:i", "file:id"). */
export const previewFiles = new Map<string, Blob>();

export function isRawPath(path: string): boolean {
  const dot = path.lastIndexOf(".");
  const ext = (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
  return (RAW_EXTENSIONS as readonly string[]).includes(ext);
}

function isTiffPath(path: string): boolean {
  const p = path.toLowerCase();
  return p.endsWith(".tif") || p.endsWith(".tiff");
}

/** The fixed part of a RAW reply: its 64-byte little-endian header. */
export interface RawHeader {
  kind: number;
  width: number;
  height: number;
  turn: number;
  fullW: number;
  fullH: number;
  radius: number;
  a: number;
  b: number;
  c: number;
  scale: number;
  frame: [number, number, number, number];
}

export function readRawHeader(bytes: Uint8Array): RawHeader {
  if (bytes.byteLength < 64) throw new Error("The RAW reply is too short.");
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u = (o: number) => v.getUint32(o, true);
  const f = (o: number) => v.getFloat32(o, true);
  return {
    kind: u(0), width: u(4), height: u(8), turn: u(12), fullW: u(16), fullH: u(20),
    radius: f(24), a: f(28), b: f(32), c: f(36), scale: f(40),
    frame: [u(44), u(48), u(52), u(56)],
  };
}

/** A sensor reply's source, all but its pixels' decoding; pure so it can be tested without a web view. */
export function sensorSource(h: RawHeader, data: Uint16Array): Omit<Source, "path"> {
  const src: Omit<Source, "path"> = {
    kind: "float",
    data,
    w: h.width,
    h: h.height,
    fullW: h.fullW,
    fullH: h.fullH,
    rawMode: h.turn === 2 ? "sensor-generic" : "sensor",
  };
  const [fx, fy, fw, fh] = h.frame;
  if (fw > 0 && fh > 0) {
    src.fullW = fw;
    src.fullH = fh;
    src.frame = { x: fx / h.fullW, y: fy / h.fullH, w: fw / h.fullW, h: fh / h.fullH };
  }
  if (h.radius > 0) {
    src.lens = { unit: (h.radius * h.width) / h.fullW, a: h.a, b: h.b, c: h.c, scale: h.scale };
  }
  return src;
}

export async function parseRaw(buffer: ArrayBuffer | Uint8Array, maxEdge?: number): Promise<Omit<Source, "path">> {
  const bytes = answerBytes(buffer);
  const h = readRawHeader(bytes);
  if (h.kind === 1) {
    const count = h.width * h.height * 4;
    const start = bytes.byteOffset + 64;
    // Half floats must sit on an even offset; copy only when the shell's buffer does not allow a view.
    const data =
      start % 2 === 0
        ? new Uint16Array(bytes.buffer, start, count)
        : new Uint16Array(bytes.slice(64, 64 + count * 2).buffer);
    return sensorSource(h, data);
  }
  const jpeg = new Blob([bytes.slice(64)], { type: "image/jpeg" });
  let bitmap = await createImageBitmap(jpeg, { imageOrientation: "from-image" });
  bitmap = turnBitmap(bitmap, h.turn);
  const fullW = bitmap.width;
  const fullH = bitmap.height;
  if (maxEdge) bitmap = await downscaleBitmap(bitmap, maxEdge);
  return { kind: "bitmap", bitmap, w: bitmap.width, h: bitmap.height, fullW, fullH, rawMode: "preview" };
}

/** Output size and point mapping of an EXIF orientation; null when it leaves the picture as it is. */
export function orientationTransform(
  orientation: number,
  w: number,
  h: number,
): { width: number; height: number; matrix: [number, number, number, number, number, number] } | null {
  // Canvas matrices [a, b, c, d, e, f] mapping (x, y) to (a x + c y + e, b x + d y + f).
  switch (orientation) {
    case 2: return { width: w, height: h, matrix: [-1, 0, 0, 1, w, 0] };
    case 3: return { width: w, height: h, matrix: [-1, 0, 0, -1, w, h] };
    case 4: return { width: w, height: h, matrix: [1, 0, 0, -1, 0, h] };
    case 5: return { width: h, height: w, matrix: [0, 1, 1, 0, 0, 0] };
    case 6: return { width: h, height: w, matrix: [0, 1, -1, 0, h, 0] };
    case 7: return { width: h, height: w, matrix: [0, -1, -1, 0, h, w] };
    case 8: return { width: h, height: w, matrix: [0, -1, 1, 0, 0, w] };
    default: return null;
  }
}

/** A canvas of the given size to draw on: an offscreen one where the page has them. */
export function makeCanvas(w: number, h: number): HTMLCanvasElement | OffscreenCanvas {
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(w, h);
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return c;
}

export function turnBitmap(bitmap: ImageBitmap, orientation: number): ImageBitmap {
  const t = orientationTransform(orientation, bitmap.width, bitmap.height);
  if (!t) return bitmap;
  const canvas = makeCanvas(t.width, t.height);
  const ctx = canvas.getContext("2d") as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
  ctx.setTransform(...t.matrix);
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close();
  // transferToImageBitmap keeps this synchronous; a DOM canvas has no such call, so it is only the fallback.
  if (canvas instanceof OffscreenCanvas) return canvas.transferToImageBitmap();
  throw new Error("This web view cannot turn pictures.");
}

/** The size a picture takes when its longer side is held to maxEdge. */
export function scaledSize(w: number, h: number, maxEdge: number): { w: number; h: number } | null {
  const k = maxEdge / Math.max(w, h);
  if (k >= 1) return null;
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}

async function downscaleBitmap(bitmap: ImageBitmap, maxEdge: number): Promise<ImageBitmap> {
  const size = scaledSize(bitmap.width, bitmap.height, maxEdge);
  if (!size) return bitmap;
  const out = await createImageBitmap(bitmap, { resizeWidth: size.w, resizeHeight: size.h, resizeQuality: "high" });
  bitmap.close();
  return out;
}

export async function loadBitmap(path: string, maxEdge?: number): Promise<ImageBitmap> {
  let bitmap: ImageBitmap;
  if (!IN_APP) {
    const blob = previewFiles.get(path);
    if (!blob) throw new Error("This picture is no longer available.");
    bitmap = await createImageBitmap(blob, { imageOrientation: "from-image" });
  } else if (isTiffPath(path)) {
    const bytes = answerBytes(await invokeCommand("load_pixels", { path }));
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const w = v.getUint32(0, true);
    const h = v.getUint32(4, true);
    const rgba = new Uint8ClampedArray(bytes.buffer as ArrayBuffer, bytes.byteOffset + 8, w * h * 4);
    bitmap = await createImageBitmap(new ImageData(rgba, w, h));
  } else {
    const bytes = answerBytes(await invokeCommand("read_file", { path }));
    bitmap = await createImageBitmap(new Blob([bytes as BlobPart]), { imageOrientation: "from-image" });
  }
  return maxEdge ? downscaleBitmap(bitmap, maxEdge) : bitmap;
}

export async function loadSource(path: string, maxEdge?: number): Promise<Source> {
  if (IN_APP && isRawPath(path)) {
    const reply = await invokeCommand("load_raw", { path, maxEdge: maxEdge ?? 0 });
    return { ...(await parseRaw(answerBytes(reply), maxEdge)), path };
  }
  let bitmap = await loadBitmap(path);
  const fullW = bitmap.width;
  const fullH = bitmap.height;
  if (maxEdge) bitmap = await downscaleBitmap(bitmap, maxEdge);
  return { kind: "bitmap", bitmap, w: bitmap.width, h: bitmap.height, fullW, fullH, path };
}

// ---------------------------------------------------------------- base thumbnails

const thumbs = new Map<string, Promise<string>>();
let running = 0;
const waiting: (() => void)[] = [];

/** Runs one thumbnail request with at most four in flight, the rest in arrival order. */
export function runLimited<T>(work: () => Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const start = () => {
      running += 1;
      work()
        .then(resolve, reject)
        .finally(() => {
          running -= 1;
          const next = waiting.shift();
          if (next) next();
        });
    };
    if (running >= THUMB_SLOTS || waiting.length > 0) waiting.push(start);
    else start();
  });
}

async function browserThumb(blob: Blob, edge: number): Promise<string> {
  const bitmap = await createImageBitmap(blob, { imageOrientation: "from-image" });
  const k = Math.min(1, edge / Math.max(bitmap.width, bitmap.height));
  const w = Math.max(1, Math.round(bitmap.width * k));
  const h = Math.max(1, Math.round(bitmap.height * k));
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  canvas.getContext("2d")!.drawImage(bitmap, 0, 0, w, h);
  bitmap.close();
  const jpeg = await new Promise<Blob>((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("The thumbnail could not be encoded."))), "image/jpeg", 0.85),
  );
  return URL.createObjectURL(jpeg);
}

async function thumbWork(path: string): Promise<string> {
  if (IN_APP) {
    const bytes = answerBytes(await invokeCommand("thumbnail", { path, size: THUMB_EDGE }));
    return URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/jpeg" }));
  }
  const blob = previewFiles.get(path);
  if (!blob) throw new Error("This picture is no longer available in the browser preview.");
  return browserThumb(blob, THUMB_EDGE);
}

export function baseThumb(path: string): Promise<string> {
  const known = thumbs.get(path);
  if (known) return known;
  const request = runLimited(() => thumbWork(path));
  thumbs.set(path, request);
  request.catch(() => {
    if (thumbs.get(path) === request) thumbs.delete(path);
  });
  return request;
}
