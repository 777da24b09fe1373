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
  type Trouble = "none" | "cannot start" | "dies with the text";
  /** A worker that runs the reader's worker module in this thread, each message a turn later, as a real one would. */
  class InThreadWorker {
    static made = 0;
    static trouble: Trouble = "none";
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { message: string }) => void) | null = null;
    onmessageerror: (() => void) | null = null;
    terminated = false;
    private entry: ((e: { data: unknown }) => void) | null = null;
    constructor() {
      InThreadWorker.made += 1;
      current = this;
      if (InThreadWorker.trouble === "cannot start") {
        setTimeout(() => this.onerror?.({ message: "no worker here" }));
        return;
      }
      // A fresh copy of the module, as each worker runs its own.
      vi.resetModules();
      void import("./catalogReader.worker").then(() => (this.entry = (globalThis as unknown as { onmessage: InThreadWorker["entry"] }).onmessage));
    }
    postMessage(data: unknown, transfer: Transferable[] = []) {
      // Bytes handed over are gone from the page, as in a browser.
      const sent = structuredClone(data, { transfer });
      setTimeout(() => (InThreadWorker.trouble === "dies with the text" ? this.onerror?.({ message: "out of memory" }) : this.entry?.({ data: sent })));
    }
    terminate() {
      this.terminated = true;
    }
  }
  let current: InThreadWorker | null = null;

  function useWorkers(trouble: Trouble) {
    InThreadWorker.made = 0;
    InThreadWorker.trouble = trouble;
    vi.stubGlobal("Worker", InThreadWorker);
    vi.stubGlobal("postMessage", (message: unknown) => {
      const to = current;
      setTimeout(() => to?.onmessage?.({ data: structuredClone(message) }));
    });
  }

  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const large = () => JSON.stringify({ version: 1, photos: [...catalog(1500), { id: "p3", path: "/dup.jpg" }, "junk"], presets: PRESETS });
  const bytes = (text: string) => new TextEncoder().encode(text);
  /** The photos with the new id a duplicate is given left out, which differs from read to read. */
  const comparable = (read: Awaited<ReturnType<typeof readCatalogAside>>) =>
    read.ok ? { ...read, photos: read.photos.map((p) => (p.path === "/dup.jpg" ? { ...p, id: "new" } : p)) } : read;

  it("gives what reading it here gives, and the pieces it sends serve the first save as they are", async () => {
    useWorkers("none");
    const stored = large();
    expect(stored.length).toBeGreaterThan(1 << 20);
    const read = await readCatalogAside(bytes(stored));
    expect(InThreadWorker.made).toBe(1);
    expect(comparable(read)).toEqual(comparable(readCatalog(stored)));
    if (!read.ok) throw new Error(read.reason);
    // The pieces' Blobs follow the photos; the worker is let go once the last is in.
    await vi.waitFor(() => expect(current?.terminated).toBe(true));
    const save = await photosWritten(() => catalogBody(read.photos, read.presets));
    expect(save.written).toBe(0);
    expect(await save.value!.text()).toBe(expected(read.photos));
  });

  it("reports a text that is no catalog", async () => {
    useWorkers("none");
    const notCatalog = JSON.stringify({ version: 1, photos: { a: "x".repeat(1 << 20) } });
    expect(await readCatalogAside(bytes(notCatalog))).toEqual({ ok: false, reason: "its list of photos is damaged" });
  });

  it.each<[Trouble, number]>([
    ["cannot start", 0],
    ["dies with the text", 1],
  ])("reads here when the worker %s, fetching the catalog again only when it was handed over", async (trouble, fetched) => {
    useWorkers(trouble);
    const stored = JSON.stringify({ version: 1, photos: catalog(1500), presets: [] });
    const again = vi.fn(async () => bytes(stored));
    const read = await readCatalogAside(bytes(stored), again);
    expect(InThreadWorker.made).toBe(1);
    expect(again).toHaveBeenCalledTimes(fetched);
    expect(read).toEqual(readCatalog(stored));
  });

  it("reads a small catalog here without starting a worker", async () => {
    useWorkers("none");
    const stored = JSON.stringify({ version: 1, photos: catalog(3), presets: [] });
    expect(await readCatalogAside(bytes(stored))).toEqual(readCatalog(stored));
    expect(InThreadWorker.made).toBe(0);
  });
});
