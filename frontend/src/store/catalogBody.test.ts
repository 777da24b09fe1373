import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, mergeSettings } from "../develop";
import { testPhoto } from "../testing/photos";
import { catalogBody } from "./catalogBody";
import { readCatalogAside } from "./catalogReader";
import { readCatalog } from "./document";
import type { Photo, Preset } from "./types";

/** Photos with the fields and edits a real catalog holds, some edited, some with keywords. */
function catalog(count: number, prefix = "p"): Photo[] {
  return Array.from({ length: count }, (_, i) =>
    testPhoto(
      `${prefix}${i}`,
      { folder: "/shoot " + (i % 7), rating: i % 6, keywords: i % 3 === 0 ? ["harbour", "dusk é"] : [] },
      i % 4 === 0 ? mergeSettings(defaultSettings(), { exposure: i / 100, curve: { rgb: [[0, 0], [0.3, 0.25], [1, 1]] } }) : {},
    ),
  );
}

const PRESETS: Preset[] = [{ id: "u1", name: "Warm", group: "My presets", patch: { temp: 20 } }];
const expected = (photos: readonly Photo[], presets: readonly Preset[] = PRESETS) => JSON.stringify({ version: 1, photos, presets });

/** Counts the photos written out as JSON text while `run` goes. */
async function photosWritten<T>(run: () => Promise<T>): Promise<{ value: T; written: number }> {
  const stringify = vi.spyOn(JSON, "stringify");
  try {
    const value = await run();
    const written = stringify.mock.calls.filter(([v]) => typeof v === "object" && v !== null && "edits" in v && "id" in v).length;
    return { value, written };
  } finally {
    stringify.mockRestore();
  }
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the catalog document as it is sent", () => {
  it("is the document's JSON text after each kind of change, and writes out only the photos near a change", async () => {
    let photos = catalog(600);
    let presets: Preset[] = PRESETS;
    const first = await photosWritten(() => catalogBody(photos, presets));
    expect(await first.value!.text()).toBe(expected(photos));
    expect(first.written).toBe(600);

    const changes: [string, () => void][] = [
      ["nothing", () => undefined],
      ["a rating", () => (photos = photos.map((p, i) => (i === 321 ? { ...p, rating: 5 } : p)))],
      ["a copy put in the middle", () => (photos = [...photos.slice(0, 200), { ...photos[199], id: "copy", copyOf: photos[199].id }, ...photos.slice(200)])],
      ["photos removed", () => (photos = photos.filter((_, i) => i < 40 || i > 44))],
      ["photos added at the end", () => (photos = [...photos, ...catalog(3, "new")])],
      ["the first photo edited", () => (photos = [{ ...photos[0], edits: mergeSettings(photos[0].edits, { contrast: 30 }) }, ...photos.slice(1)])],
      ["the presets", () => (presets = [])],
    ];
    for (const [what, change] of changes) {
      change();
      const built = await photosWritten(() => catalogBody(photos, presets));
      expect(await built.value!.text(), what).toBe(expected(photos, presets));
      expect(built.written, what).toBeLessThanOrEqual(2 * 96);
    }
  });

  it("of an empty catalog is the empty document", async () => {
    expect(await (await catalogBody([], []))!.text()).toBe('{"version":1,"photos":[],"presets":[]}');
  });

  it("gives up with null when a newer build starts before it is done; the newer one carries the later state", async () => {
    // Every look at the clock finds a slice used up, so the build hands the thread back after each step.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 10));
    const older = catalog(300);
    const newer = older.map((p, i) => (i === 7 ? { ...p, flag: 1 } : p));
    const first = catalogBody(older, PRESETS);
    const second = catalogBody(newer, PRESETS);
    expect(await first).toBeNull();
    expect(await (await second)!.text()).toBe(expected(newer));
  });
});

describe("reading a large catalog in a worker", () => {
  /** A worker that runs the reader's worker module in this thread, answering a turn later as a real one would. */
  class InThreadWorker {
    static made = 0;
    static broken = false;
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { message: string }) => void) | null = null;
    onmessageerror: (() => void) | null = null;
    constructor() {
      InThreadWorker.made += 1;
      current = this;
    }
    postMessage(text: string) {
      setTimeout(() => (InThreadWorker.broken ? this.onerror?.({ message: "no worker here" }) : workerEntry({ data: text })));
    }
    terminate() {}
  }
  let current: InThreadWorker | null = null;
  let workerEntry: (e: { data: string }) => void = () => undefined;

  async function withWorker(broken: boolean) {
    InThreadWorker.made = 0;
    InThreadWorker.broken = broken;
    vi.stubGlobal("Worker", InThreadWorker);
    vi.stubGlobal("postMessage", (message: unknown) => setTimeout(() => current?.onmessage?.({ data: message })));
    await import("./catalogReader.worker");
    workerEntry = (globalThis as unknown as { onmessage: typeof workerEntry }).onmessage;
  }

  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("gives what reading it here gives, and its pieces serve the first save as they are", async () => {
    await withWorker(false);
    const stored = JSON.stringify({ version: 1, photos: [...catalog(1500), { id: "p3", path: "/dup.jpg" }, "junk"], presets: PRESETS });
    expect(stored.length).toBeGreaterThan(1 << 20);
    const read = await readCatalogAside(stored);
    expect(InThreadWorker.made).toBe(1);
    const here = readCatalog(stored);
    // Repaired alike; only the new id given to the duplicate differs.
    const withoutIds = (r: typeof read) => (r.ok ? r.photos.map((p) => ({ ...p, id: p.id === "p3" || p.path !== "/dup.jpg" ? p.id : "new" })) : r);
    expect(withoutIds(read)).toEqual(withoutIds(here));
    if (!read.ok) throw new Error(read.reason);
    const save = await photosWritten(() => catalogBody(read.photos, read.presets));
    expect(save.written).toBe(0);
    expect(await save.value!.text()).toBe(expected(read.photos));
  });

  it("reports a text that is no catalog, and reads here when the worker cannot run", async () => {
    await withWorker(false);
    const notCatalog = JSON.stringify({ version: 1, photos: { a: "x".repeat(1 << 20) } });
    expect(await readCatalogAside(notCatalog)).toEqual({ ok: false, reason: "its list of photos is damaged" });

    await withWorker(true);
    const stored = JSON.stringify({ version: 1, photos: catalog(1500), presets: [] });
    const read = await readCatalogAside(stored);
    expect(InThreadWorker.made).toBe(1);
    expect(read).toEqual(readCatalog(stored));
  });

  it("reads a small catalog here without starting a worker", async () => {
    await withWorker(false);
    const stored = JSON.stringify({ version: 1, photos: catalog(3), presets: [] });
    expect(await readCatalogAside(stored)).toEqual(readCatalog(stored));
    expect(InThreadWorker.made).toBe(0);
  });
});
