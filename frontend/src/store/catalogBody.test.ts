import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, mergeSettings } from "../develop";
import { testPhoto } from "../testing/photos";
import { catalogBody } from "./catalogBody";
import { readCatalogAside } from "./catalogReader";
import type { CatalogStream } from "./catalogReader";
import { readCatalog } from "./document";
import { isDefault, isEdited } from "./filter";
import { serveReader } from "./readerWorker";
import type { ReaderOrder } from "./readerWorker";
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

describe("reading a large catalog in workers", () => {
  type Trouble = "none" | "cannot start" | "dies with the text";
  let trouble: Trouble = "none";
  let workers: InThreadWorker[] = [];
  /** Runs the helpers have read. */
  let runsRead = 0;
  /** A worker running the reader's worker code in this thread, each message a turn later, as a real one would. */
  class InThreadWorker {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { message: string }) => void) | null = null;
    onmessageerror: (() => void) | null = null;
    terminated = false;
    private serve = serveReader((message) => setTimeout(() => this.onmessage?.({ data: structuredClone(message) })));
    constructor() {
      workers.push(this);
      setTimeout(() => (trouble === "cannot start" ? this.onerror?.({ message: "no worker here" }) : this.onmessage?.({ data: { kind: "ready" } })));
    }
    postMessage(data: ReaderOrder, transfer: Transferable[] = []) {
      // Bytes handed over are gone from the page, as in a browser.
      const sent = structuredClone(data, { transfer });
      if (sent.role === "help") {
        const answer = sent.lead.postMessage.bind(sent.lead);
        sent.lead.postMessage = (message: unknown) => {
          runsRead += 1;
          answer(message);
        };
      }
      setTimeout(() => (trouble === "dies with the text" ? this.onerror?.({ message: "out of memory" }) : this.serve({ data: sent })));
    }
    terminate() {
      this.terminated = true;
    }
  }

  function useWorkers(how: Trouble) {
    trouble = how;
    workers = [];
    runsRead = 0;
    vi.stubGlobal("Worker", InThreadWorker);
  }

  afterEach(() => {
    vi.unstubAllGlobals();
  });

  // 1,500 photos, then one under the id of the fourth and an entry that is no photo.
  const large = () => JSON.stringify({ version: 1, photos: [...catalog(1500), { id: "p3", path: "/dup.jpg" }, "junk"], presets: PRESETS });
  const bytes = (text: string) => new TextEncoder().encode(text);
  /** The duplicate's new id differs from read to read. */
  const comparable = (read: Awaited<ReturnType<typeof readCatalogAside>>) =>
    read.ok ? { ...read, photos: read.photos.map((p) => (p.path === "/dup.jpg" ? { ...p, id: "new" } : p)) } : read;

  it.each([0, 2, 3])("with %i helpers gives what reading it here gives, and what it sends serves the first save", async (helpers) => {
    useWorkers("none");
    const stored = large();
    expect(stored.length).toBeGreaterThan(1 << 20);
    const read = await readCatalogAside(bytes(stored), undefined, helpers);
    expect(workers).toHaveLength(1 + helpers);
    expect(runsRead).toBe(helpers);
    expect(comparable(read)).toEqual(comparable(readCatalog(stored)));
    if (!read.ok) throw new Error(read.reason);
    expect(new Set(read.photos.map((p) => p.id)).size).toBe(read.photos.length);
    // The pieces' Blobs follow the photos; a save started at once waits for them rather than write the photos out.
    const save = await photosWritten(() => catalogBody(read.photos, read.presets));
    expect(save.written).toBe(0);
    expect(workers.every((w) => w.terminated)).toBe(true);
    expect(await save.value!.text()).toBe(expected(read.photos));
  });

  it("hands over each photo's settings and snapshots as text, parsed where they stand once read", async () => {
    useWorkers("none");
    // Some photos keep their fields in another order: one after the settings, one after the snapshots.
    const photos = catalog(1500).map(({ id, edits, snapshots, ...rest }, i) =>
      i % 5 === 0
        ? { id, edits, pinned: true, snapshots: i % 10 === 0 ? [{ name: "Before", settings: edits }] : [], ...rest, note: "é" }
        : { id, ...rest, edits, snapshots },
    );
    const stored = JSON.stringify({ version: 1, photos, presets: PRESETS });
    const here = readCatalog(stored);
    const read = await readCatalogAside(bytes(stored), undefined, 2);
    if (!read.ok || !here.ok) throw new Error("not read");
    const edited = here.photos.map((p) => !isDefault(p.edits));
    expect(edited).toContain(true);
    // The library asks of every photo whether it is edited: no settings are read or written out to tell.
    const parse = vi.spyOn(JSON, "parse");
    const stringify = vi.spyOn(JSON, "stringify");
    expect(read.photos.map(isEdited)).toEqual(edited);
    expect(parse).not.toHaveBeenCalled();
    expect(stringify).not.toHaveBeenCalled();
    vi.restoreAllMocks();
    // Once read they are what reading here gives, each field in its place.
    expect(JSON.stringify(read.photos)).toBe(JSON.stringify(here.photos));
    const photo = read.photos[1];
    expect(photo.edits).toBe(photo.edits);
    expect(isEdited(photo)).toBe(false);
    photo.edits = mergeSettings(photo.edits, { exposure: 1 });
    expect(photo.edits.exposure).toBe(1);
    expect(isEdited(photo)).toBe(true);
  });

  it.each([0, 2])("with %i helpers reports a text that is no catalog as reading it here does", async (helpers) => {
    useWorkers("none");
    const texts = [
      JSON.stringify({ version: 1, photos: { a: "x".repeat(1 << 20) } }),
      large().slice(0, -40),
      // Broken inside a photo near the end, after the first runs have gone to the page.
      large().replace('"id":"p1400"', '"id":"p1400",'),
    ];
    for (const text of texts) {
      expect(await readCatalogAside(bytes(text), undefined, helpers)).toEqual(readCatalog(text));
    }
  });

  it.each<[Trouble, number]>([
    ["cannot start", 0],
    ["dies with the text", 1],
  ])("reads here when a worker %s, fetching the catalog again only when it was handed over", async (how, fetched) => {
    useWorkers(how);
    const stored = JSON.stringify({ version: 1, photos: catalog(1500), presets: [] });
    const again = vi.fn(async () => bytes(stored));
    const read = await readCatalogAside(bytes(stored), again, 2);
    expect(again).toHaveBeenCalledTimes(fetched);
    expect(read).toEqual(readCatalog(stored));
  });

  /** Bytes arriving in pieces of `step`, of a length told (or not); `breakAt` stops them there with a failure. */
  const arriving = (b: Uint8Array, step: number, { told = true, breakAt = Infinity } = {}): CatalogStream => ({
    length: told ? b.length : -1,
    chunks: new ReadableStream({
      start(c) {
        for (let at = 0; at < b.length; at += step) {
          if (at >= breakAt) return c.error(new Error("the connection dropped"));
          c.enqueue(b.slice(at, at + step));
        }
        c.close();
      },
    }),
  });

  it.each([
    [0, 65_536, true],
    [2, 100_003, true],
    [3, 1 << 20, false],
  ])("with %i helpers, bytes arriving in pieces of %i (length told: %s) read as here, the runs read by the helpers", async (helpers, step, told) => {
    useWorkers("none");
    const stored = large();
    const read = await readCatalogAside(arriving(bytes(stored), step, { told }), undefined, helpers);
    expect(comparable(read)).toEqual(comparable(readCatalog(stored)));
    if (!read.ok) throw new Error(read.reason);
    expect(new Set(read.photos.map((p) => p.id)).size).toBe(read.photos.length);
    if (helpers > 0) expect(runsRead).toBeGreaterThan(0);
    const save = await photosWritten(() => catalogBody(read.photos, read.presets));
    expect(save.written).toBe(0);
    expect(await save.value!.text()).toBe(expected(read.photos));
    expect(workers.every((w) => w.terminated)).toBe(true);
  });

  it("bytes arriving in pieces that are no catalog, or not one to cut, read as here", async () => {
    useWorkers("none");
    const texts = [
      JSON.stringify({ version: 1, photos: { a: "x".repeat(1 << 20) } }),
      large().slice(0, -40),
      // Broken near the end, after runs have gone to the page.
      large().replace('"id":"p1400"', '"id":"p1400",'),
      // A second list of photos, after the first was read.
      large().slice(0, -1) + ',"photos":[{"id":"late","path":"/late.jpg"}]}',
    ];
    for (const text of texts) {
      expect(comparable(await readCatalogAside(arriving(bytes(text), 300_007), undefined, 2))).toEqual(comparable(readCatalog(text)));
    }
  });

  it("reads here from the catalog fetched again when its bytes stop arriving", async () => {
    useWorkers("none");
    const stored = JSON.stringify({ version: 1, photos: catalog(1500), presets: [] });
    const again = vi.fn(async () => bytes(stored));
    const read = await readCatalogAside(arriving(bytes(stored), 65_536, { breakAt: 600_000 }), again, 2);
    expect(again).toHaveBeenCalledTimes(1);
    expect(read).toEqual(readCatalog(stored));
  });

  it("reads a small catalog here without starting a worker", async () => {
    useWorkers("none");
    const stored = JSON.stringify({ version: 1, photos: catalog(3), presets: [] });
    expect(await readCatalogAside(bytes(stored))).toEqual(readCatalog(stored));
    expect(workers).toHaveLength(0);
  });
});
