import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () =>
  (await import("../testing/backend")).quietCatalog({
    setAsideCatalog: vi.fn(async (file = "catalog.json") => (file === "catalog.json" ? "/data/catalog-unreadable.json" : "/data/catalog-backup-unreadable.json")),
  }),
);

import * as io from "../backend/catalog";
import { defaultSettings } from "../develop/settings";
import * as store from "./index";
import type { Photo } from "./types";
import { testPhoto } from "../testing/photos";

const loadCatalog = vi.mocked(io.loadCatalog);
const saveCatalog = vi.mocked(io.saveCatalog);
const setAsideCatalog = vi.mocked(io.setAsideCatalog);
const loadCatalogBackup = vi.mocked(io.loadCatalogBackup);
const forgetCopies = vi.mocked(io.forgetCopies);

const photo = (id: string, extra: Partial<Photo> = {}): Photo => testPhoto(id, { folder: "/p", ...extra });
/** The text of the document the `call`th save sent. */
const sentText = async (call: number): Promise<string> => {
  const sent = saveCatalog.mock.calls[call][0];
  return typeof sent === "string" ? sent : sent.text();
};
/** The texts of every document sent so far, in order. */
const sentTexts = () => Promise.all(saveCatalog.mock.calls.map((_, i) => sentText(i)));

const ids = () => store.getState().photos.map((p) => p.id);
const visibleIds = () => store.visiblePhotos(store.getState()).map((p) => p.id);

beforeEach(() => {
  vi.useFakeTimers();
  store.resetStoreForTests();
  vi.clearAllMocks();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("saving", () => {
  it("saves once, 600 ms after the last of a burst, the whole document without whitespace", async () => {
    store.addPhotos([photo("a")]);
    for (let n = 1; n <= 10; n++) {
      store.setRating(["a"], n % 6);
      vi.advanceTimersByTime(100);
    }
    expect(saveCatalog).not.toHaveBeenCalled();
    vi.advanceTimersByTime(499);
    expect(saveCatalog).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    await vi.runAllTimersAsync();
    expect(saveCatalog).toHaveBeenCalledTimes(1);
    const text = await sentText(0);
    expect(Object.keys(JSON.parse(text))).toEqual(["version", "photos", "presets"]);
    expect(text.startsWith('{"version":1,"photos":[{"path":"/p/a.jpg"')).toBe(true);
    expect(text).toBe(JSON.stringify(JSON.parse(text)));
    expect(JSON.parse(text).photos[0].rating).toBe(4);
  });

  it("toasts a failed save and keeps the changes", async () => {
    saveCatalog.mockRejectedValueOnce("disk full");
    store.addPhotos([photo("a")]);
    await vi.advanceTimersByTimeAsync(600);
    expect(store.getState().toast).toBe("Could not save the catalog: disk full");
    expect(ids()).toEqual(["a"]);
  });

  it("a catalog that cannot be written out says so, and the next change tries again", async () => {
    // Parsed text may nest deeper than JSON text can be written again.
    const junk = JSON.parse("[".repeat(20000) + "]".repeat(20000));
    store.addPhotos([photo("a"), photo("b", { junk } as Partial<Photo>)]);
    await vi.advanceTimersByTimeAsync(600);
    expect(saveCatalog).not.toHaveBeenCalled();
    expect(store.getState().toast).toMatch(/^Could not save the catalog: .*call stack/);

    store.removeFromCatalog(["b"]);
    await vi.advanceTimersByTimeAsync(600);
    expect(saveCatalog).toHaveBeenCalledTimes(1);
    expect(JSON.parse(await sentText(0)).photos.map((p: Photo) => p.id)).toEqual(["a"]);
  });

  it("selection, filter, sort and size changes do not save", async () => {
    store.addPhotos([photo("a"), photo("b")]);
    await vi.advanceTimersByTimeAsync(600);
    saveCatalog.mockClear();
    store.selectOnly("b");
    store.setFilter({ minRating: 2 });
    store.setSort("rating", true);
    store.setThumbSize(300);
    store.setModule("develop");
    await vi.advanceTimersByTimeAsync(2000);
    expect(saveCatalog).not.toHaveBeenCalled();
  });
});

describe("loading", () => {
  it("repairs photos lacking edits, snapshots or keywords and activates the first", async () => {
    loadCatalog.mockResolvedValueOnce(
      JSON.stringify({ version: 7, photos: [{ id: "x", path: "/x.jpg", name: "x.jpg", rating: 2, flag: 0, label: "" }], presets: [] }),
    );
    await store.loadState();
    const s = store.getState();
    expect(s.loaded).toBe(true);
    expect(s.photos[0].edits).toEqual(defaultSettings());
    expect(s.photos[0].snapshots).toEqual([]);
    expect(s.photos[0].keywords).toEqual([]);
    expect(s.activeId).toBe("x");
    expect(s.selected).toEqual(["x"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saveCatalog).not.toHaveBeenCalled();
  });

  it("an absent catalog without a backup is a new one: empty, loaded, nothing said or kept aside", async () => {
    await store.loadState();
    expect(store.getState()).toMatchObject({ loaded: true, photos: [], activeId: null, toast: null, notice: null });
    expect(setAsideCatalog).not.toHaveBeenCalled();
  });
});

const BACKUP = JSON.stringify({ version: 1, photos: [photo("a"), photo("b")], presets: [{ id: "p", name: "Mine", group: "My presets", patch: {} }] });

// How catalog.json fails to be understood, and what the message gives as the reason.
const DAMAGED: [string, () => void, RegExp, boolean][] = [
  ["an empty file", () => loadCatalog.mockResolvedValueOnce(""), /: the file is empty\./, true],
  ["malformed JSON", () => loadCatalog.mockResolvedValueOnce('{"version":1,"photos":['), /: .*JSON.*\./, true],
  ["bytes that are no UTF-8", () => loadCatalog.mockRejectedValueOnce("stream did not contain valid UTF-8"), /: stream did not contain valid UTF-8\./, true],
  ["a document that is no catalog", () => loadCatalog.mockResolvedValueOnce('{"version":1,"photos":{"a":1},"presets":[]}'), /: its list of photos is damaged\./, true],
  ["no file", () => undefined, /: the file is missing\./, false],
];

describe("opening a catalog that cannot be read", () => {
  it.each(DAMAGED)("after %s it opens the backup, says where the damaged file is, and the first save keeps the backup", async (_, arrange, reason, kept) => {
    arrange();
    loadCatalogBackup.mockResolvedValueOnce(BACKUP);
    await store.loadState();
    const s = store.getState();
    expect(s.photos.map((p) => p.id)).toEqual(["a", "b"]);
    expect(s.presets.map((p) => p.id)).toEqual(["p"]);
    expect(s.activeId).toBe("a");
    expect(s.notice).toMatch(/^The catalog could not be read: /);
    expect(s.notice).toMatch(reason);
    expect(s.notice).toContain("Its backup (catalog.json.bak) was opened instead.");
    expect(s.notice?.includes("The damaged catalog was kept as /data/catalog-unreadable.json.")).toBe(kept);
    // Kept aside at once, before anything can be saved; nothing saved yet.
    expect(setAsideCatalog).toHaveBeenCalledTimes(kept ? 1 : 0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(saveCatalog).not.toHaveBeenCalled();
    expect(store.getState().notice).toBe(s.notice);

    // The backup goes back in place first, so the save that follows keeps it as the backup.
    store.setRating(["b"], 5);
    await vi.advanceTimersByTimeAsync(600);
    expect(await sentTexts()).toEqual([BACKUP, store.catalogText()]);
    store.setRating(["b"], 4);
    await vi.advanceTimersByTimeAsync(600);
    expect(saveCatalog).toHaveBeenCalledTimes(3);
    expect(setAsideCatalog).toHaveBeenCalledTimes(kept ? 1 : 0);

    store.dismissNotice();
    expect(store.getState().notice).toBeNull();
  });

  it("two saves while the backup is put back go out in order, the newer last", async () => {
    loadCatalog.mockResolvedValueOnce("");
    loadCatalogBackup.mockResolvedValueOnce(BACKUP);
    await store.loadState();
    let putBack: () => void = () => undefined;
    saveCatalog.mockReturnValueOnce(new Promise((resolve) => (putBack = () => resolve())));
    store.setRating(["a"], 1);
    await vi.advanceTimersByTimeAsync(600);
    store.setRating(["a"], 2);
    await vi.advanceTimersByTimeAsync(600);
    expect(saveCatalog).toHaveBeenCalledTimes(1);
    putBack();
    await vi.advanceTimersByTimeAsync(0);
    const calls = saveCatalog.mock.calls.length;
    expect(await sentText(0)).toBe(BACKUP);
    expect(JSON.parse(await sentText(calls - 1)).photos[0].rating).toBe(2);
  });

  it.each([
    ["damaged", () => loadCatalogBackup.mockRejectedValueOnce("stream did not contain valid UTF-8"), "Its backup could not be read either: stream did not contain valid UTF-8. The damaged catalog was kept as /data/catalog-unreadable.json. The damaged backup was kept as /data/catalog-backup-unreadable.json.", 2],
    ["not a catalog", () => loadCatalogBackup.mockResolvedValueOnce("[]"), "Its backup could not be read either: the file holds no catalog. The damaged catalog was kept as /data/catalog-unreadable.json. The damaged backup was kept as /data/catalog-backup-unreadable.json.", 2],
    ["missing", () => undefined, "No backup could be read. The damaged catalog was kept as /data/catalog-unreadable.json.", 1],
  ])("with a backup that is %s too it starts empty and says where both were kept", async (_, arrange, said, asides) => {
    loadCatalog.mockResolvedValueOnce("{");
    arrange();
    await store.loadState();
    const s = store.getState();
    expect(s).toMatchObject({ loaded: true, photos: [] });
    expect(s.notice).toMatch(/^The catalog could not be read: .+\. /);
    expect(s.notice?.endsWith(said)).toBe(true);
    expect(setAsideCatalog).toHaveBeenCalledTimes(asides);
    store.addPhotos([photo("n")]);
    await vi.advanceTimersByTimeAsync(600);
    expect(await sentTexts()).toEqual([store.catalogText()]);
  });

  it("a missing catalog with a damaged backup starts empty and keeps the backup aside", async () => {
    loadCatalogBackup.mockResolvedValueOnce("");
    await store.loadState();
    expect(store.getState().notice).toBe(
      "The catalog could not be read: the file is missing. Its backup could not be read either: the file is empty. The damaged backup was kept as /data/catalog-backup-unreadable.json.",
    );
    expect(setAsideCatalog).toHaveBeenCalledExactlyOnceWith("catalog.json.bak");
  });

  it("never saves over a damaged catalog that could not be kept aside, and tries again at every save", async () => {
    loadCatalog.mockRejectedValueOnce("bad bytes");
    loadCatalogBackup.mockResolvedValueOnce(BACKUP);
    setAsideCatalog.mockRejectedValueOnce("read-only folder").mockRejectedValueOnce("read-only folder");
    await store.loadState();
    expect(store.getState().photos).toHaveLength(2);
    expect(store.getState().notice).toContain("The damaged catalog could not be kept aside (read-only folder); nothing will be saved over it until it can be.");
    store.setRating(["a"], 3);
    await vi.advanceTimersByTimeAsync(600);
    expect(saveCatalog).not.toHaveBeenCalled();
    expect(store.getState().toast).toBe("Could not save the catalog: read-only folder");
    store.setRating(["a"], 4);
    await vi.advanceTimersByTimeAsync(600);
    expect(setAsideCatalog).toHaveBeenCalledTimes(3);
    expect(await sentTexts()).toEqual([BACKUP, store.catalogText()]);
  });
});

describe("before the catalog has loaded", () => {
  it("nothing changes the catalog and nothing is saved, so the file on disk is what the load brings", async () => {
    let finish: (text: string) => void = () => undefined;
    loadCatalog.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)));
    const loading = store.loadState();
    let woke = false;
    void store.whenLoaded().then(() => (woke = true));

    expect(store.addPhotos([photo("new")])).toBe(0);
    store.setRating(store.targets(), 3);
    store.resetEdits(store.targets());
    await vi.advanceTimersByTimeAsync(2000);
    expect(saveCatalog).not.toHaveBeenCalled();
    expect(woke).toBe(false);

    finish(JSON.stringify({ version: 1, photos: [photo("a"), photo("b")], presets: [] }));
    await loading;
    await vi.advanceTimersByTimeAsync(0);
    expect(woke).toBe(true);
    expect(ids()).toEqual(["a", "b"]);
    expect(store.addPhotos([photo("new")])).toBe(1);
    await vi.advanceTimersByTimeAsync(600);
    expect(JSON.parse(await sentText(0)).photos.map((p: Photo) => p.id)).toEqual(["a", "b", "new"]);
  });
});

describe("toast", () => {
  it("a newer toast replaces the old one and gets its full 4200 ms", () => {
    store.toast("one");
    vi.advanceTimersByTime(3000);
    store.toast("two");
    vi.advanceTimersByTime(4199);
    expect(store.getState().toast).toBe("two");
    vi.advanceTimersByTime(1);
    expect(store.getState().toast).toBeNull();
  });
});

describe("adding and removing", () => {
  it("adds only new paths; the first new photo becomes active and selected in an empty catalog", () => {
    expect(store.addPhotos([photo("a"), photo("b")])).toBe(2);
    expect(store.getState()).toMatchObject({ activeId: "a", selected: ["a"] });
    const before = store.getState();
    expect(store.addPhotos([photo("a2", { path: "/p/a.jpg" })])).toBe(0);
    expect(store.getState()).toBe(before);
    store.selectOnly("b");
    expect(store.addPhotos([photo("c")])).toBe(1);
    expect(store.getState()).toMatchObject({ activeId: "b", selected: ["b"] });
  });

  it("a path held only by a virtual copy is added again", () => {
    store.addPhotos([photo("a")]);
    store.virtualCopy("a");
    store.removeFromCatalog(["a"]);
    expect(store.addPhotos([photo("a-again", { path: "/p/a.jpg" })])).toBe(1);
  });

  it("removing updates active, selection and module, and forgets only unused paths", () => {
    store.addPhotos([photo("a"), photo("b"), photo("c")]);
    store.virtualCopy("a");
    const copy = store.getState().activeId!;
    store.selectOnly("a");
    store.toggleSelect("b");
    store.removeFromCatalog(["a", "b"]);
    expect(forgetCopies).toHaveBeenLastCalledWith(["/p/b.jpg"]);
    expect(store.getState()).toMatchObject({ activeId: copy, selected: [copy] });
    store.selectOnly("c");
    store.toggleSelect(copy);
    store.setModule("develop");
    store.removeFromCatalog([copy]);
    expect(store.getState()).toMatchObject({ activeId: "c", selected: ["c"], module: "develop" });
    store.removeFromCatalog(["c"]);
    expect(store.getState()).toMatchObject({ activeId: null, selected: [], module: "library", photos: [] });
  });
});

describe("per-photo fields", () => {
  it("setLabel toggles a label off where it is already set", () => {
    store.addPhotos([photo("a", { label: "red" }), photo("b", { label: "blue" })]);
    store.setLabel(["a", "b"], "red");
    expect(store.getState().photos.map((p) => p.label)).toEqual(["", "red"]);
  });

  it("addKeyword trims, skips duplicates, and ignores a blank word without saving", async () => {
    store.addPhotos([photo("a", { keywords: ["sea"] }), photo("b")]);
    await vi.advanceTimersByTimeAsync(600);
    saveCatalog.mockClear();
    store.addKeyword(["a", "b"], "  sea ");
    expect(store.getState().photos.map((p) => p.keywords)).toEqual([["sea"], ["sea"]]);
    await vi.advanceTimersByTimeAsync(600);
    saveCatalog.mockClear();
    store.addKeyword(["a"], "   ");
    await vi.advanceTimersByTimeAsync(600);
    expect(saveCatalog).not.toHaveBeenCalled();
  });

  it("setOpened records only a real change, and unchanged photos keep their identity", async () => {
    store.addPhotos([photo("a"), photo("b")]);
    const b = store.getState().photos[1];
    store.setOpened("a", { rawMode: "sensor", width: 6000, height: 4000, hasLens: true, frame: { x: 0, y: 0, w: 1, h: 1 } });
    expect(store.getState().photos[0]).toMatchObject({ rawMode: "sensor", width: 6000, hasLens: true });
    expect(store.getState().photos[1]).toBe(b);
    const s = store.getState();
    store.setOpened("a", { rawMode: "sensor", width: 6000, height: 4000, hasLens: true, frame: { x: 0, y: 0, w: 1, h: 1 } });
    expect(store.getState()).toBe(s);
    store.setOpened("a", { width: 10, height: 20 });
    expect(store.getState().photos[0].rawMode).toBeUndefined();
    expect("frame" in store.getState().photos[0]).toBe(false);
  });
});

describe("filter and sort", () => {
  beforeEach(() => {
    store.addPhotos([
      photo("b", { name: "b.jpg", camera: "Canon EOS", rating: 3, taken: "2024-01-02", folder: "/x" }),
      photo("a", { name: "a.jpg", rating: 3, keywords: ["canonical"], flag: 1 }),
      photo("c", { name: "C.jpg", rating: 5, taken: "2023-05-05", flag: -1, label: "green" }),
    ]);
  });

  it("text matches name, camera, lens, copy name and keywords, trimmed and case-blind", () => {
    store.setFilter({ text: "  CANON " });
    expect(visibleIds()).toEqual(["a", "b"]);
  });

  it.each([
    [{ minRating: 4 }, ["c"]],
    [{ flag: "picks" as const }, ["a"]],
    [{ flag: "rejected" as const }, ["c"]],
    [{ flag: "unflagged" as const }, ["b"]],
    [{ label: "green" }, ["c"]],
    [{ folder: "/x" }, ["b"]],
  ])("filter %j shows %j", (f, expected) => {
    store.setFilter(f);
    expect(visibleIds()).toEqual(expected);
  });

  it("edited only and hasFilter", () => {
    store.edit("b", { exposure: 1 }, "Exposure");
    store.setFilter({ editedOnly: true });
    expect(visibleIds()).toEqual(["b"]);
    expect(store.hasFilter({ ...store.emptyFilter(), folder: "/x" })).toBe(false);
    expect(store.hasFilter({ ...store.emptyFilter(), text: " x " })).toBe(true);
  });

  it("sorts by name case-blind; undated photos first when by capture time; ties by name, reversed when descending", () => {
    expect(visibleIds()).toEqual(["a", "b", "c"]);
    store.setSort("taken");
    expect(visibleIds()).toEqual(["a", "c", "b"]);
    store.setSort("taken", true);
    expect(visibleIds()).toEqual(["b", "c", "a"]);
    store.setSort("rating", false);
    expect(visibleIds()).toEqual(["a", "b", "c"]);
    store.setSort("rating", true);
    expect(visibleIds()).toEqual(["c", "b", "a"]);
  });
});

describe("selection", () => {
  beforeEach(() => {
    store.addPhotos(["a", "b", "c", "d"].map((id) => photo(id, { rating: id === "b" ? 0 : 3 })));
  });

  it("step counts a hidden or missing active photo as the first and holds to the ends", () => {
    store.setFilter({ minRating: 3 });
    store.selectOnly("b");
    store.step(1);
    expect(store.getState().activeId).toBe("c");
    store.step(-5);
    expect(store.getState().activeId).toBe("a");
  });

  it("selectRange adds the visible run and falls back to selectOnly when the active photo is hidden", () => {
    store.selectOnly("a");
    store.selectRange("c");
    expect(store.getState()).toMatchObject({ selected: ["a", "b", "c"], activeId: "c" });
    store.selectOnly("b");
    store.setFilter({ minRating: 3 });
    store.selectRange("d");
    expect(store.getState()).toMatchObject({ selected: ["d"], activeId: "d" });
  });

  it("toggleSelect of the active photo hands activity to the first other selected one", () => {
    store.selectOnly("a");
    store.toggleSelect("c");
    store.toggleSelect("d");
    expect(store.getState().activeId).toBe("d");
    store.toggleSelect("d");
    expect(store.getState()).toMatchObject({ selected: ["a", "c"], activeId: "a" });
  });

  it("targets: selection, else the active photo", () => {
    store.selectOnly("b");
    store.toggleSelect("c");
    expect(store.targets()).toEqual(["b", "c"]);
    store.toggleSelect("b");
    store.toggleSelect("c");
    expect(store.targets()).toEqual([]);
  });
});

describe("history", () => {
  beforeEach(() => {
    store.addPhotos([photo("a")]);
  });

  it("folds edits of one label within 1200 ms, never into the first entry", () => {
    store.edit("a", { exposure: 0.5 }, "Exposure");
    vi.advanceTimersByTime(500);
    store.edit("a", { exposure: 0.7 }, "Exposure");
    vi.advanceTimersByTime(1500);
    store.edit("a", { exposure: 0.9 }, "Exposure");
    const h = store.historyOf("a");
    expect(h.stack.map((e) => e.label)).toEqual(["Imported", "Exposure", "Exposure"]);
    expect(h.stack[1].settings.exposure).toBe(0.7);
  });

  it("undo and redo move through the stack; a new edit drops the redo entries", () => {
    store.edit("a", { exposure: 1 }, "Exposure");
    store.edit("a", { contrast: 10 }, "Contrast");
    store.undo("a");
    store.undo("a");
    expect(store.photoById("a")!.edits).toEqual(defaultSettings());
    store.undo("a");
    expect(store.historyOf("a").index).toBe(0);
    store.edit("a", { shadows: 5 }, "Shadows");
    store.redo("a");
    expect(store.historyOf("a").stack.map((e) => e.label)).toEqual(["Imported", "Shadows"]);
  });

  it("applyToMany counts only photos that changed", () => {
    store.addPhotos([photo("b")]);
    const settings = { ...defaultSettings(), exposure: 1, crop: { x: 0.1, y: 0.1, w: 0.5, h: 0.5 } };
    store.edit("b", { exposure: 1 }, "Exposure");
    expect(store.applyToMany(["a", "b"], settings, ["Light"], "Paste settings")).toBe(1);
    expect(store.photoById("a")!.edits.crop).toEqual(defaultSettings().crop);
  });
});

describe("copies, resets and presets", () => {
  beforeEach(() => {
    store.addPhotos([photo("a"), photo("b")]);
  });

  it("virtual copies number from the master, sit after their photo and become active", () => {
    store.virtualCopy("a");
    const c1 = store.getState().activeId!;
    store.virtualCopy(c1);
    const c2 = store.getState().activeId!;
    expect(store.getState().photos.map((p) => p.copyName ?? p.id)).toEqual(["a", "Copy 1", "Copy 2", "b"]);
    expect(store.photoById(c2)!.copyOf).toBe("a");
    expect(store.getState().toast).toBe("Virtual copy made: a.jpg · Copy 2");
    store.removeFromCatalog([c1]);
    store.virtualCopy("a");
    expect(store.photoById(store.getState().activeId)!.copyName).toBe("Copy 2");
  });

  it("a partial reset keeps the geometry; two resets in a row are one step", () => {
    store.edit("a", { exposure: 1, angle: 3, rot: 1, flipH: true, crop: { x: 0.1, y: 0, w: 0.8, h: 1 } }, "Crop");
    store.resetEdits(["a"], false);
    store.resetEdits(["a"], false);
    const e = store.photoById("a")!.edits;
    expect([e.exposure, e.angle, e.rot, e.flipH, e.crop.x]).toEqual([0, 3, 1, true, 0.1]);
    expect(store.historyOf("a").stack.map((h) => h.label)).toEqual(["Imported", "Crop", "Reset"]);
  });

  it("history holds at most 200 steps", () => {
    for (let n = 0; n < 205; n++) store.edit("a", { exposure: n / 100 }, "Step " + n);
    const h = store.historyOf("a");
    expect(h.stack.length).toBe(200);
    expect(h.index).toBe(199);
    expect(h.stack[0].label).toBe("Step 5");
  });

  it("presets: a blank name saves nothing; a saved one holds the chosen groups", () => {
    store.edit("a", { exposure: 0.5, contrast: 10 }, "Light");
    store.savePreset("   ", ["Light"]);
    expect(store.getState().presets).toEqual([]);
    store.savePreset("  Bright ", ["Light"]);
    const [preset] = store.getState().presets;
    expect(preset).toMatchObject({ name: "Bright", group: "My presets" });
    expect(Object.keys(preset.patch)).toEqual(["exposure", "contrast", "highlights", "shadows", "whites", "blacks"]);
    store.applyPreset(["b"], preset);
    expect(store.photoById("b")!.edits.exposure).toBe(0.5);
    expect(store.historyOf("b").stack.at(-1)!.label).toBe("Preset: Bright");
  });
});
