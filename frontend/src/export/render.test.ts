import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../develop/settings";
import type { DevelopSettings } from "../develop/settings";
import type { Photo } from "../store/types";
import { testPhoto } from "../testing/photos";

const calls = vi.hoisted(() => ({ log: [] as string[], renders: 0 }));

vi.mock("../backend/bridge", async () => (await import("../testing/backend")).quietBridge({ IN_APP: true }));
vi.mock("../backend/source", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  baseThumb: vi.fn(async (path: string) => "base:" + path),
  loadSource: vi.fn(async (path: string, edge: number) => {
    calls.log.push(`load ${path} ${edge}`);
    if (path.includes("missing")) throw new Error("This picture is no longer available.");
    // A RAW source of the tests keeps a margin of sensor around its camera frame.
    return { kind: "bitmap", w: 6000, h: 4000, path, frame: path.includes("framed") ? { x: 0.05, y: 0.1, w: 0.9, h: 0.8 } : undefined };
  }),
}));
vi.mock("../backend/exports", () => ({
  writeExport: vi.fn(async (dir: string, name: string, bytes: Uint8Array, req: { kind: string; width: number; height: number; quality?: number }) => {
    calls.log.push(`write ${name} ${req.kind} ${req.width}x${req.height} ${bytes.length}` + (req.quality === undefined ? "" : ` q${req.quality}`));
    return dir + "/" + name;
  }),
  saveExport: vi.fn(async (_dir: string, name: string) => name),
}));
vi.mock("../subject/mattes", () => ({ ensureMattes: vi.fn(async () => undefined) }));
vi.mock("../objects/sprites", () => ({ ensureObjects: vi.fn(async () => undefined) }));
vi.mock("../develop/renderer", async (importOriginal) => {
  class FakeRenderer {
    canvas = {
      width: 0,
      height: 0,
      convertToBlob: async ({ type }: { type: string }) => new Blob([new Uint8Array(3)], { type }),
    };
    maxSize = 16384;
    picW = 0;
    picH = 0;
    frame = { x: 0, y: 0, w: 1, h: 1 };
    path = "";
    seeThrough = "checker";
    lost = false;
    setFrom(s: { w: number; h: number; path: string; frame?: { x: number; y: number; w: number; h: number } }) {
      this.frame = s.frame ?? { x: 0, y: 0, w: 1, h: 1 };
      this.picW = s.w * this.frame.w;
      this.picH = s.h * this.frame.h;
      this.path = s.path;
    }
    setSource(_b: unknown, w: number, h: number) {
      calls.log.push("source");
      this.picW = w;
      this.picH = h;
    }
    clearSource() {
      calls.log.push("clear");
      this.picW = 0;
      this.picH = 0;
    }
    renderToCanvas(_s: DevelopSettings, w: number, h: number) {
      calls.renders += 1;
      calls.log.push(`canvas ${w}x${h} ${this.seeThrough}`);
      this.canvas.width = w;
      this.canvas.height = h;
      return this.canvas;
    }
    renderPixels(_s: DevelopSettings, w: number, h: number) {
      calls.log.push(`pixels ${w}x${h} ${this.seeThrough}`);
      return new Uint8Array(w * h * 4);
    }
    renderPixels16(_s: DevelopSettings, w: number, h: number) {
      calls.log.push(`pixels16 ${w}x${h}`);
      return new Uint16Array(w * h * 3);
    }
  }
  // The 2D canvas an export draws pixels into is the real one.
  const { pixelsCanvas, DEVICE_RESET } = await importOriginal<typeof import("../develop/renderer")>();
  return { Renderer: FakeRenderer, pixelsCanvas, DEVICE_RESET };
});

const render = await import("./render");
const { NOT_WANTED } = await import("../base");
const { cropOutside, exportName, exportPhoto, exportSize, queueRender, resetRenderForTests, sharedRenderer, thumbCacheSize, thumbFor } =
  render;

function photo(over: Partial<Photo> = {}, edits: Partial<DevelopSettings> = {}): Photo {
  return testPhoto("p1", { path: "/pics/IMG_0001.CR2", name: "IMG_0001.CR2", rating: 3, modified: 1_700_000_000, ...over }, edits);
}

const SETTINGS = { format: "jpeg", quality: 90, longEdge: 0, template: "{name}", dir: "/out", depth: 8, meta: "all" } as const;

let urls = 0;
const revoked: string[] = [];
beforeEach(() => {
  resetRenderForTests();
  calls.log.length = 0;
  calls.renders = 0;
  revoked.length = 0;
  vi.stubGlobal("fetch", async () => ({ blob: async () => new Blob([new Uint8Array(2)]) }));
  vi.stubGlobal("createImageBitmap", async () => ({ width: 512, height: 341, close() {} }));
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => "blob:" + ++urls);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((u: string) => void revoked.push(u));
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("edited thumbnails", () => {
  it("an unedited photo gets its base thumbnail and no cache entry", async () => {
    expect(await thumbFor(photo())).toBe("base:/pics/IMG_0001.CR2");
    expect(thumbCacheSize()).toBe(0);
    expect(calls.renders).toBe(0);
  });

  it("unchanged edits share one render; a change renders anew and revokes the old URL", async () => {
    const p = photo({}, { exposure: 1 } as Partial<DevelopSettings>);
    const a = thumbFor(p);
    expect(thumbFor({ ...p, edits: JSON.parse(JSON.stringify(p.edits)) })).toBe(a);
    const first = await a;
    expect(calls.renders).toBe(1);
    expect(calls.log).toContain("canvas 512x341 checker");
    const b = thumbFor(photo({}, { exposure: 2 } as Partial<DevelopSettings>));
    expect(b).not.toBe(a);
    expect(await b).not.toBe(first);
    await Promise.resolve();
    expect(revoked).toEqual([first]);
    expect(calls.renders).toBe(2);
  });

  it("a crop past the edges loads the file at 640 pixels in the app and clears it afterwards", async () => {
    await thumbFor(photo({}, { crop: { x: -0.1, y: 0, w: 1.1, h: 1 } } as Partial<DevelopSettings>));
    expect(calls.log).toEqual(["load /pics/IMG_0001.CR2 640", "canvas 6600x4000 checker", "clear"]);
  });

  it("a source is uploaded only once the device has done its earlier work, waited for a turn at a time", async () => {
    let busy = 2;
    const gl = {
      ...{ SYNC_GPU_COMMANDS_COMPLETE: 1, TIMEOUT_EXPIRED: 2, ALREADY_SIGNALED: 3, WAIT_FAILED: 4, PIXEL_PACK_BUFFER: 5 },
      fenceSync: () => (calls.log.push("fence"), {}),
      clientWaitSync: () => (busy-- > 0 ? (calls.log.push("busy"), 2) : (calls.log.push("done"), 3)),
      ...{ flush() {}, deleteSync() {}, createBuffer: () => ({}), bindBuffer() {}, bufferData() {}, readPixels() {}, getBufferSubData() {}, deleteBuffer() {} },
    };
    (sharedRenderer() as unknown as { gl: unknown }).gl = gl;
    // The drawn pixels' encoding may fail here without a worker or a canvas; the order of the calls before it is what counts.
    await thumbFor(photo({}, { exposure: 1 } as Partial<DevelopSettings>)).catch(() => undefined);
    expect(calls.log.slice(0, 5)).toEqual(["fence", "busy", "busy", "done", "source"]);
  });

  it("a thumbnail no tile waits for when its turn comes is not drawn, and is drawn when asked for again", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const held = queueRender(() => gate);
    const p = photo({}, { exposure: 1 } as Partial<DevelopSettings>);
    let onScreen = true;
    const scrolledPast = thumbFor(p, () => onScreen);
    const other = photo({ id: "p2", path: "/pics/IMG_0002.CR2" }, { exposure: 1 } as Partial<DevelopSettings>);
    void thumbFor(other, () => onScreen);
    const inStrip = thumbFor(other, () => true);
    onScreen = false;
    release();
    await held;
    await expect(scrolledPast).rejects.toThrow(NOT_WANTED);
    await inStrip;
    expect(calls.renders).toBe(1);
    expect(thumbCacheSize()).toBe(1);
    await thumbFor(p, () => true);
    expect(calls.renders).toBe(2);
  });

  it("a failed render is dropped so the next request tries again", async () => {
    const p = photo({ path: "/pics/missing.jpg" }, { crop: { x: -0.1, y: 0, w: 1, h: 1 } } as Partial<DevelopSettings>);
    await expect(thumbFor(p)).rejects.toThrow("no longer available");
    expect(thumbCacheSize()).toBe(0);
  });

  it.each([
    [-0.0000005, false],
    [-0.00001, true],
    [0, false],
  ])("crop x %d reaches outside: %s", (x, outside) => {
    expect(cropOutside({ crop: { x, y: 0, w: 1, h: 1 } })).toBe(outside);
  });
  it("a crop past the right or bottom edge reaches outside", () => {
    expect(cropOutside({ crop: { x: 0.5, y: 0, w: 0.51, h: 1 } })).toBe(true);
    expect(cropOutside({ crop: { x: 0, y: 0.2, w: 1, h: 0.8000005 } })).toBe(false);
  });
});

describe("export names", () => {
  const day = Date.UTC(2024, 2, 5, 23, 30) / 1000;
  it.each([
    [{ name: "IMG_0001.CR2", copyName: "Copy 2" }, 7, "{seq}_{name}", "jpeg", "0007_IMG_0001-Copy2.jpg"],
    [{ name: "IMG_0001.CR2" }, 1, "   ", "png", "IMG_0001.png"],
    [{ name: "IMG_0001.CR2" }, 1, "a/b:c", "tiff", "a_b_c.tif"],
    [{ name: "holiday" }, 12345, "{name}-{seq}", "webp", "holiday-12345.webp"],
    [{ name: "a.b.jpg", rating: 5 }, 2, "{rating}*{name}", "jpeg", "5_a.b.jpg"],
    [{ name: "x.jpg", taken: "2023:07:14 10:11:12" }, 1, "{date} {name}", "jpeg", "2023-07-14 x.jpg"],
    [{ name: "x.jpg", modified: day }, 1, "{date}", "jpeg", "2024-03-05.jpg"],
    [{ name: "x.jpg", taken: "" , modified: day }, 1, "{date}", "jpeg", "2024-03-05.jpg"],
    [{ name: "tab\there.jpg" }, 1, "{name}?", "jpeg", "tab_here_.jpg"],
  ])("%o seq %d template %j as %s", (over, seq, template, format, expected) => {
    const p = { rating: 0, taken: undefined, modified: undefined, ...over } as Parameters<typeof exportName>[0];
    expect(exportName(p, seq, { template, format: format as "jpeg" })).toBe(expected);
  });
});

describe("export sizes", () => {
  const e = defaultSettings();
  it.each([
    [2048, 16384, { w: 2048, h: 1365 }],
    [0, 16384, { w: 6000, h: 4000 }],
    [8000, 16384, { w: 6000, h: 4000 }],
    [0, 4096, { w: 4096, h: 2731 }],
  ])("long edge %d, texture limit %d", (longEdge, maxSize, size) => {
    expect(exportSize(6000, 4000, e, longEdge, maxSize)).toEqual(size);
  });
  it("a quarter turn swaps the sides before the limit applies", () => {
    expect(exportSize(6000, 4000, { ...e, rot: 1 }, 3000, 16384)).toEqual({ w: 2000, h: 3000 });
  });
});

describe("render queue", () => {
  it("runs jobs one after another and goes on after a failure", async () => {
    const order: string[] = [];
    let release!: () => void;
    const a = queueRender(() => new Promise<void>((r) => (release = () => (order.push("a"), r()))));
    const b = queueRender(async () => {
      order.push("b");
      throw new Error("b failed");
    });
    const c = queueRender(async () => (order.push("c"), 3));
    await Promise.resolve();
    expect(order).toEqual([]);
    release();
    await a;
    await expect(b).rejects.toThrow("b failed");
    expect(await c).toBe(3);
    expect(order).toEqual(["a", "b", "c"]);
  });
});

describe("exports", () => {
  const transparent = { backdrop: { ...defaultSettings().backdrop, on: true, fill: "transparent" } } as Partial<DevelopSettings>;
  it.each([
    ["tiff", 16, {}, "pixels16 2048x1365", "rgb16", 2048 * 1365 * 6],
    ["png", 8, {}, "pixels 2048x1365 white", "rgba8", 2048 * 1365 * 4],
    ["jpeg", 8, transparent, "canvas 2048x1365 white", "encoded", 3],
    ["tiff", 8, transparent, "pixels 2048x1365 white", "rgba8", 2048 * 1365 * 4],
    ["png", 16, transparent, "pixels 2048x1365 alpha", "encoded", 3],
    // WebP is encoded by the backend from the pixels, at the chosen quality, see-through ones with their alpha.
    ["webp", 8, {}, "pixels 2048x1365 white", "rgba8", `${2048 * 1365 * 4} q90`],
    ["webp", 8, transparent, "pixels 2048x1365 alpha", "rgba8", `${2048 * 1365 * 4} q90`],
  ])("%s at %d bits %o: %s sent as %s", async (format, depth, edits, drawn, kind, bytes) => {
    vi.stubGlobal("OffscreenCanvas", class {
      width = 0;
      height = 0;
      getContext() {
        return { putImageData() {} };
      }
      convertToBlob = async ({ type }: { type: string }) => new Blob([new Uint8Array(3)], { type });
    });
    vi.stubGlobal("ImageData", class {});
    const settings = { ...SETTINGS, format, depth, longEdge: 2048 } as Parameters<typeof exportPhoto>[2];
    const ext = { tiff: "tif", png: "png", jpeg: "jpg", webp: "webp" }[format];
    expect(await exportPhoto(photo({}, edits), 1, settings)).toBe(`/out/IMG_0001.${ext}`);
    expect(calls.log).toEqual([
      "load /pics/IMG_0001.CR2 16384",
      drawn,
      `write IMG_0001.${ext} ${kind} 2048x1365 ${bytes}`,
      "clear",
    ]);
    const r = sharedRenderer();
    expect([r.seeThrough, r.canvas.width, r.canvas.height]).toEqual(["checker", 1, 1]);
  });

  it("an encode of another type than asked for fails rather than be written under the wrong name", async () => {
    const answersPng = { convertToBlob: async () => new Blob([new Uint8Array(3)], { type: "image/png" }) } as unknown as OffscreenCanvas;
    await expect(render.encodeCanvas(answersPng, "image/webp", 0.9)).rejects.toThrow("Could not encode the picture.");
    await expect(render.encodeCanvas(answersPng, "image/png")).resolves.toBeInstanceOf(Blob);
  });

  it("a graphics device reset during the encode fails the export and writes nothing", async () => {
    const r = sharedRenderer() as unknown as { lost: boolean; renderToCanvas: (...a: unknown[]) => unknown };
    const draw = r.renderToCanvas.bind(r);
    r.renderToCanvas = (...a: unknown[]) => {
      r.lost = true;
      return draw(...a);
    };
    await expect(exportPhoto(photo(), 1, SETTINGS)).rejects.toThrow("The picture could not be drawn: the graphics device was reset.");
    expect(calls.log.some((l) => l.startsWith("write"))).toBe(false);
    expect(calls.log.at(-1)).toBe("clear");
  });

  // The framed source's sensor reaches x -0.0556..1.0556 and y -0.125..1.125 around its picture.
  it.each([
    ["outside the picture", "/pics/a.jpg", { crop: { x: 1.5, y: 0, w: 0.5, h: 1 } }, true],
    ["of no width", "/pics/a.jpg", { crop: { x: 0.2, y: 0, w: 0, h: 1 } }, true],
    ["thinner than a pixel", "/pics/a.jpg", { crop: { x: 0.2, y: 0, w: 0.00005, h: 1 } }, true],
    ["one pixel wide", "/pics/a.jpg", { crop: { x: 0.2, y: 0, w: 0.0002, h: 1 } }, false],
    ["partly outside", "/pics/a.jpg", { crop: { x: -0.5, y: 0, w: 1, h: 1 } }, false],
    ["beyond the frame, on the sensor", "/pics/framed.CR2", { crop: { x: 1.02, y: 0, w: 0.5, h: 1 } }, false],
    ["beyond the sensor", "/pics/framed.CR2", { crop: { x: 1.06, y: 0, w: 0.5, h: 1 } }, true],
    ["on the sensor's long side", "/pics/framed.CR2", { crop: { x: 0, y: 1.06, w: 1, h: 0.05 } }, false],
    ["beyond the sensor, turned a quarter", "/pics/framed.CR2", { crop: { x: 0, y: 1.06, w: 1, h: 0.05 }, rot: 1 }, true],
  ])("a crop %s (%s, %o) exports nothing: %s", async (_, path, edits, empty) => {
    const run = exportPhoto(photo({ path }, edits), 1, SETTINGS);
    if (empty) await expect(run).rejects.toThrow(render.NOTHING_TO_EXPORT);
    else await expect(run).resolves.toMatch(/^\/out\//);
    expect(calls.log.some((l) => l.startsWith("write"))).toBe(!empty);
    expect(calls.log.at(-1)).toBe("clear");
  });

  it("a failed load rejects with its message and leaves the renderer empty", async () => {
    await expect(exportPhoto(photo({ path: "/pics/missing.jpg" }), 1, SETTINGS)).rejects.toThrow("no longer available");
    expect(calls.log.at(-1)).toBe("clear");
    expect(sharedRenderer().canvas.width).toBe(1);
  });
});
