// Drawing a photo's edits outside the develop view: the edited thumbnails of the
// small views and the pictures of an export. Both share one renderer and one
// queue, so at most one picture occupies that renderer at any moment.

import { IN_APP, saveExport, writeExport, baseThumb, loadSource } from "../backend";
import { ALWAYS, Waiters, whenWanted, type StillWanted } from "../base";
import type { ExportRequest } from "../backend";
import { cropOverlap, fullSensorCrop, outputSize, quarterTurns, rasterLayers, DEVICE_RESET, Renderer, pixelsCanvas } from "../develop";
import type { DevelopSettings, Rect, Stroke } from "../develop";
import { keepBrushRaster } from "../masks";
import { ensureObjects, frameInputs } from "../objects";
import { isEdited } from "../store";
import type { Photo } from "../store";
import { ensureMattes } from "../subject";
import { askThumbWorker } from "./thumbWork";
import { uprightOpaque } from "./thumbWorker";

export type ExportFormat = "jpeg" | "png" | "webp" | "tiff";

export interface ExportSettings {
  format: ExportFormat;
  /** 40..100, for JPEG and WebP. */
  quality: number;
  /** Largest long edge in pixels; 0 = full size. */
  longEdge: number;
  template: string;
  /** Target folder; empty = not chosen yet. */
  dir: string;
  /** 8 or 16, for PNG and TIFF. */
  depth: number;
  meta: "all" | "nolocation" | "none";
}

export const EXT: Record<ExportFormat, string> = { jpeg: "jpg", png: "png", webp: "webp", tiff: "tif" };

export const ENCODE_FAILED = "Could not encode the picture.";
export const NOTHING_TO_EXPORT = "The crop holds none of the picture, so there is nothing to export.";
const THUMB_QUALITY = 0.85;
const OUTSIDE_SOURCE_EDGE = 640;
const CROP_SLACK = 0.000001;

type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;
type NamedPhoto = Pick<Photo, "name" | "taken" | "modified" | "rating" | "copyName">;

// ---------------------------------------------------------------- queue and renderer

let queue: Promise<unknown> = Promise.resolve();

/** Runs job after every job queued before it has settled; its result or failure goes to the caller only. */
export function queueRender<T>(job: () => Promise<T>, wanted: StillWanted = ALWAYS): Promise<T> {
  const turn = whenWanted(job, wanted);
  const run = queue.then(turn, turn);
  queue = run.catch(() => undefined);
  return run;
}

let shared: Renderer | null = null;
const deviceBack = new Set<() => void>();

/** The module's one renderer, made on first use and kept for the life of the page. */
export function sharedRenderer(): Renderer {
  if (!shared) {
    const r = new Renderer(undefined, frameInputs);
    // Runs after the renderer's own handler, which rebuilds it; a rebuild that failed waits for the next restore.
    (r.canvas as EventTarget).addEventListener?.("webglcontextrestored", () => {
      if (r.lost) return;
      for (const listener of [...deviceBack]) listener();
    });
    shared = r;
  }
  return shared;
}

/**
 * Calls `listener` once the shared renderer is back after a graphics device
 * reset (soon, when it is not lost now), so that a picture that failed for the
 * reset can be asked for again. Returns a function that stops the wait.
 */
export function whenDeviceBack(listener: () => void): () => void {
  if (shared && !shared.lost) {
    const timer = setTimeout(listener, 0);
    return () => clearTimeout(timer);
  }
  const once = () => {
    deviceBack.delete(once);
    listener();
  };
  deviceBack.add(once);
  return () => deviceBack.delete(once);
}

/**
 * The canvas encoded by the web view; rejects when it yields no blob, or a blob
 * of another type than asked for (some web views answer a type they cannot
 * write with PNG), which must never be written under the asked type's name.
 */
export async function encodeCanvas(canvas: AnyCanvas, type: string, quality?: number): Promise<Blob> {
  let blob: Blob | null = null;
  if ("convertToBlob" in canvas) {
    blob = await canvas.convertToBlob(quality === undefined ? { type } : { type, quality }).catch(() => null);
  } else {
    blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, quality));
  }
  if (!blob || blob.type !== type) throw new Error(ENCODE_FAILED);
  return blob;
}

/** Encodes what the renderer drew on its canvas; a device reset meanwhile leaves a blank canvas, which fails. */
async function encodeDrawn(r: Renderer, canvas: AnyCanvas, type: string, quality?: number): Promise<Blob> {
  const blob = await encodeCanvas(canvas, type, quality);
  if (r.lost) throw new Error(DEVICE_RESET);
  return blob;
}

// ---------------------------------------------------------------- edited thumbnails

const thumbCache = new Map<string, { key: string; url: Promise<string>; waiters: Waiters }>();

/** The crop reaches past the picture's edges by more than rounding noise. */
export function cropOutside(edits: Pick<DevelopSettings, "crop">): boolean {
  const c = edits.crop;
  return c.x < -CROP_SLACK || c.y < -CROP_SLACK || c.x + c.w > 1 + CROP_SLACK || c.y + c.h > 1 + CROP_SLACK;
}

/** A thumbnail's brush layers, painted away from the page for a source of srcW × srcH; to be kept just before drawing. */
type PaintedBrushes = () => void;

/**
 * Paints the edits' brush layers in the thumbnails' worker. The answer keeps
 * them as the layers' rasters, so that drawing finds them painted; it is to be
 * called right before drawing, as the rasters' cache holds only a few. Without
 * a worker the page paints them as it draws.
 */
async function paintBrushesAside(edits: DevelopSettings, frame: Rect, srcW: number, srcH: number): Promise<PaintedBrushes> {
  const brushes = rasterLayers(edits).flatMap((need) => (need.kind === "brush" ? [need] : []));
  if (brushes.length === 0) return () => {};
  const layers: Stroke[][] = brushes.map((b) => b.strokes);
  const answer = await askThumbWorker({ kind: "paint", layers, frame, srcW, srcH });
  if (answer?.kind !== "painted") return () => {};
  return () => brushes.forEach((b, i) => keepBrushRaster(b.id, b.strokes, frame, srcW, srcH, answer.rasters[i]));
}

const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 4));

/**
 * Resolves once the graphics device has done all the renderer's context was
 * given so far, without holding up the page: a fence is polled a turn at a
 * time. A software device that is busy (with this context or, in a browser,
 * another one in the same process) would otherwise hold the page for as long
 * at the next call that waits for its answer, as a source's upload does when
 * it asks whether the device took it. Resolves at once where fences are not
 * available.
 */
async function deviceDone(r: Renderer): Promise<void> {
  const gl = r.gl as WebGL2RenderingContext | undefined;
  if (!gl || typeof gl.fenceSync !== "function") return;
  const fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
  gl.flush();
  try {
    for (;;) {
      await nextTurn();
      if (r.lost || !fence) throw new Error(DEVICE_RESET);
      const state = gl.clientWaitSync(fence, 0, 0);
      if (state === gl.WAIT_FAILED) throw new Error(r.lost ? DEVICE_RESET : ENCODE_FAILED);
      if (state !== gl.TIMEOUT_EXPIRED) return;
    }
  } finally {
    gl.deleteSync(fence);
  }
}

/**
 * The w × h pixels just drawn on the renderer's canvas, read back without
 * holding up the page: the read is queued behind the drawing and collected
 * once the graphics device has done both. Rows come bottom first. Null where
 * the context cannot read back so (the caller then encodes the canvas).
 */
async function readDrawnAside(r: Renderer, w: number, h: number): Promise<ArrayBuffer | null> {
  const gl = r.gl as WebGL2RenderingContext | undefined;
  if (!gl || typeof gl.fenceSync !== "function") return null;
  // A driver that draws on the processor finishes the drawing inside the
  // read's call, on the page's thread: the read waits until it is drawn.
  await deviceDone(r);
  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.PIXEL_PACK_BUFFER, buffer);
  gl.bufferData(gl.PIXEL_PACK_BUFFER, w * h * 4, gl.STREAM_READ);
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, 0);
  gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
  try {
    await deviceDone(r);
    const pixels = new Uint8Array(w * h * 4);
    gl.bindBuffer(gl.PIXEL_PACK_BUFFER, buffer);
    gl.getBufferSubData(gl.PIXEL_PACK_BUFFER, 0, pixels);
    gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
    // A device lost meanwhile reads back zeros: never hand them on as a picture.
    if (r.lost) throw new Error(DEVICE_RESET);
    return pixels.buffer;
  } finally {
    gl.deleteBuffer(buffer);
  }
}

/** Drawing-buffer pixels (rows bottom first) as a JPEG, encoded by the thumbnails' worker, or here where it cannot. */
async function encodeAside(pixels: ArrayBuffer, w: number, h: number): Promise<Blob> {
  const answer = await askThumbWorker({ kind: "encode", pixels, w, h, type: "image/jpeg", quality: THUMB_QUALITY }, [pixels]);
  if (answer?.kind === "encoded") return answer.blob;
  if (answer?.kind === "failed") throw new Error(ENCODE_FAILED);
  // The buffer stays here when no worker took it.
  const upright = answer?.kind === "pixels" ? answer.pixels : uprightOpaque(pixels, w, h);
  return encodeCanvas(pixelsCanvas(new Uint8Array(upright.buffer, upright.byteOffset, upright.length), w, h, ENCODE_FAILED), "image/jpeg", THUMB_QUALITY);
}

/**
 * Draws the thumbnail and encodes it. The page only queues the drawing: the
 * pixels are collected once the device has drawn them and encoded by the
 * worker, so a slow device or a large picture never holds up the page.
 */
async function drawThumb(r: Renderer, edits: DevelopSettings, keepBrushes: PaintedBrushes): Promise<string> {
  const size = outputSize(r.picW, r.picH, edits);
  const w = Math.max(1, Math.round(size.w));
  const h = Math.max(1, Math.round(size.h));
  // The source's upload and the drawing are tasks of their own: the first of
  // each sets up the driver's programs, about 100 ms of the page's thread
  // apiece with a software driver.
  await nextTurn();
  keepBrushes();
  const canvas = r.renderToCanvas(edits, w, h);
  const drawn = canvas === r.canvas ? await readDrawnAside(r, w, h) : null;
  const blob = drawn ? await encodeAside(drawn, w, h) : await encodeDrawn(r, canvas, "image/jpeg", THUMB_QUALITY);
  return URL.createObjectURL(blob);
}

const FULL_FRAME: Rect = { x: 0, y: 0, w: 1, h: 1 };

function renderThumb(path: string, edits: DevelopSettings, wanted: StillWanted): Promise<string> {
  const ready = Promise.all([ensureMattes(path, edits, wanted), ensureObjects(path, edits).catch(() => undefined)]);
  if (cropOutside(edits) && IN_APP) {
    // The base thumbnail holds only the picture itself; a crop past its edges
    // needs the file's own surroundings, so the photo is loaded small instead.
    return ready.then(() =>
      queueRender(async () => {
        const r = sharedRenderer();
        try {
          const source = await loadSource(path, OUTSIDE_SOURCE_EDGE);
          const brushes = await paintBrushesAside(edits, source.frame ?? FULL_FRAME, source.w, source.h);
          await deviceDone(r);
          r.setFrom(source);
          return await drawThumb(r, edits, brushes);
        } finally {
          r.clearSource();
        }
      }, wanted),
    );
  }
  return Promise.all([baseThumb(path), ready]).then(([base]) =>
    queueRender(async () => {
      const r = sharedRenderer();
      const blob = await (await fetch(base)).blob();
      const bitmap = await createImageBitmap(blob);
      let brushes: PaintedBrushes;
      try {
        brushes = await paintBrushesAside(edits, FULL_FRAME, bitmap.width, bitmap.height);
        await deviceDone(r);
        r.setSource(bitmap, bitmap.width, bitmap.height);
        r.path = path;
      } finally {
        bitmap.close();
      }
      return drawThumb(r, edits, brushes);
    }, wanted),
  );
}

/**
 * An object URL of a JPEG of the photo with its edits; unedited photos get
 * their base thumbnail. A thumbnail that no caller waits for any more when its
 * turn comes is not drawn and fails with NOT_WANTED.
 */
export function thumbFor(photo: Pick<Photo, "id" | "path" | "edits">, wanted: StillWanted = ALWAYS): Promise<string> {
  if (!isEdited(photo)) return baseThumb(photo.path);
  const key = JSON.stringify(photo.edits);
  const known = thumbCache.get(photo.id);
  if (known && known.key === key) {
    known.waiters.add(wanted);
    return known.url;
  }
  if (known) known.url.then((u) => URL.revokeObjectURL(u), () => undefined);
  const waiters = new Waiters();
  waiters.add(wanted);
  const url = renderThumb(photo.path, photo.edits, waiters.wanted);
  const entry = { key, url, waiters };
  thumbCache.set(photo.id, entry);
  url.then(
    () => waiters.settle(),
    () => {
      waiters.settle();
      if (thumbCache.get(photo.id) === entry) thumbCache.delete(photo.id);
    },
  );
  return url;
}

/** For tests: forget every cached thumbnail and the renderer. */
export function resetRenderForTests(): void {
  thumbCache.clear();
  deviceBack.clear();
  shared = null;
  queue = Promise.resolve();
}

export function thumbCacheSize(): number {
  return thumbCache.size;
}

// ---------------------------------------------------------------- export names and sizes

function isoDate(seconds: number | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds)) return "";
  const d = new Date(seconds * 1000);
  return Number.isNaN(d.getTime()) ? "" : d.toISOString().slice(0, 10);
}

/** The file name, extension included, of the photo's export at position seq of a run. */
export function exportName(photo: NamedPhoto, seq: number, settings: Pick<ExportSettings, "template" | "format">): string {
  const dot = photo.name.lastIndexOf(".");
  let base = dot >= 0 ? photo.name.slice(0, dot) : photo.name;
  if (photo.copyName) base += "-" + photo.copyName.replace(/\s/g, "");
  const date = photo.taken ? photo.taken.slice(0, 10).replace(/[: ]/g, "-") : isoDate(photo.modified);
  const template = settings.template.trim() || "{name}";
  const name = template
    .split("{name}").join(base)
    .split("{seq}").join(String(seq).padStart(4, "0"))
    .split("{date}").join(date)
    .split("{rating}").join(String(photo.rating));
  // eslint-disable-next-line no-control-regex
  return name.replace(/[<>:"/\\|?*\u0000-\u001f]/g, "_") + "." + EXT[settings.format];
}

/** The exported picture's size: the output at full resolution, never enlarged, within both limits. */
export function exportSize(
  picW: number,
  picH: number,
  edits: Pick<DevelopSettings, "rot" | "crop">,
  longEdge: number,
  maxSize: number,
): { w: number; h: number } {
  const out = outputSize(picW, picH, edits);
  const limit = Math.min(longEdge > 0 ? longEdge : Infinity, maxSize);
  const scale = Math.min(1, limit / Math.max(out.w, out.h));
  return { w: Math.max(1, Math.round(out.w * scale)), h: Math.max(1, Math.round(out.h * scale)) };
}

/**
 * The edits' output shows nothing of the picture: the crop lies wholly beyond
 * the sensor around the camera `frame`, or is too thin for one pixel of a
 * picW × picH picture. Such an export would be all black or a single pixel.
 */
export function nothingToExport(picW: number, picH: number, frame: Rect, edits: Pick<DevelopSettings, "crop" | "rot" | "flipH" | "flipV">): boolean {
  const [w, h] = quarterTurns(edits.rot) % 2 === 1 ? [picH, picW] : [picW, picH];
  if (Math.round(w * edits.crop.w) < 1 || Math.round(h * edits.crop.h) < 1) return true;
  return cropOverlap(edits.crop, fullSensorCrop(frame, edits)) === null;
}

// ---------------------------------------------------------------- exports

export type Handover = "alpha" | "preview" | "rgb16" | "rgba8" | "webp" | "encoded";

/** Which picture an export produces and how it is handed over, by the first case that applies. */
export function handoverFor(seeThrough: "alpha" | "white", inApp: boolean, settings: Pick<ExportSettings, "format" | "depth">): Handover {
  // The window's web view answers a WebP canvas encode with a PNG: the backend
  // encodes WebP from the pixels instead, see-through ones included.
  if (inApp && settings.format === "webp") return "webp";
  if (seeThrough === "alpha") return "alpha";
  if (!inApp) return "preview";
  if (settings.format === "tiff" || settings.format === "png") return settings.depth === 16 ? "rgb16" : "rgba8";
  return "encoded";
}

const blobBytes = async (blob: Blob) => new Uint8Array(await blob.arrayBuffer());

async function renderAndHand(r: Renderer, photo: Photo, seq: number, settings: ExportSettings): Promise<string> {
  const edits = photo.edits;
  r.setFrom(await loadSource(photo.path, r.maxSize));
  if (nothingToExport(r.picW, r.picH, r.frame, edits)) throw new Error(NOTHING_TO_EXPORT);
  const { w, h } = exportSize(r.picW, r.picH, edits, settings.longEdge, r.maxSize);
  const name = exportName(photo, seq, settings);
  const seeThrough =
    edits.backdrop.on && edits.backdrop.fill === "transparent" && (settings.format === "png" || settings.format === "webp")
      ? "alpha"
      : "white";
  r.seeThrough = seeThrough;
  const quality = settings.quality / 100;
  const request = (kind: ExportRequest["kind"]): ExportRequest => ({
    format: settings.format,
    width: w,
    height: h,
    source: photo.path,
    meta: settings.meta,
    kind,
  });
  switch (handoverFor(seeThrough, IN_APP, settings)) {
    case "alpha": {
      const canvas = pixelsCanvas(r.renderPixels(edits, w, h), w, h, ENCODE_FAILED);
      const blob =
        settings.format === "png" ? await encodeCanvas(canvas, "image/png") : await encodeCanvas(canvas, "image/webp", quality);
      return IN_APP ? writeExport(settings.dir, name, await blobBytes(blob), request("encoded")) : saveExport(settings.dir, name, blob);
    }
    case "preview": {
      const canvas = r.renderToCanvas(edits, w, h);
      const blob = await encodeDrawn(r, canvas, "image/" + settings.format, settings.format === "png" ? undefined : quality);
      return saveExport(settings.dir, name, blob);
    }
    case "rgb16": {
      const px = r.renderPixels16(edits, w, h);
      return writeExport(settings.dir, name, new Uint8Array(px.buffer, px.byteOffset, px.byteLength), request("rgb16"));
    }
    case "rgba8":
      return writeExport(settings.dir, name, r.renderPixels(edits, w, h), request("rgba8"));
    case "webp":
      return writeExport(settings.dir, name, r.renderPixels(edits, w, h), { ...request("rgba8"), quality: settings.quality });
    case "encoded": {
      const canvas = r.renderToCanvas(edits, w, h);
      const blob = await encodeDrawn(r, canvas, "image/" + settings.format, quality);
      return writeExport(settings.dir, name, await blobBytes(blob), request("encoded"));
    }
  }
}

/** Renders the photo at export size and hands it over; resolves to where it went. */
export async function exportPhoto(photo: Photo, seq: number, settings: ExportSettings): Promise<string> {
  await ensureMattes(photo.path, photo.edits);
  await ensureObjects(photo.path, photo.edits);
  return queueRender(async () => {
    const r = sharedRenderer();
    try {
      return await renderAndHand(r, photo, seq, settings);
    } finally {
      // Give back a full-size render's memory at once.
      r.seeThrough = "checker";
      r.clearSource();
      r.canvas.width = 1;
      r.canvas.height = 1;
    }
  });
}
