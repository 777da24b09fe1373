import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

// Finding a matte waits until the test lets it land.
const held = vi.hoisted(() => ({ land: [] as (() => void)[] }));
vi.mock("./mattes", () => ({
  ensureOne: vi.fn(() => new Promise<void>((resolve) => held.land.push(resolve))),
}));

const { defaultSettings, zeroAdj } = await import("../develop/settings");
const store = await import("../store");
const { replayMasks } = await import("../masks/replay");
const { editWhenFound } = await import("./findFirst");

type Mask = import("../develop").Mask;

const radial = (id: string): Mask => ({
  id,
  name: "Radial " + id,
  on: true,
  invert: false,
  amount: 100,
  parts: [{ mode: "add", shape: { type: "radial", cx: 0.5, cy: 0.5, rx: 0.2, ry: 0.2, angle: 0, feather: 50 } }],
  adj: zeroAdj(),
});
const subjectMask: Mask = { ...radial("s"), name: "Subject", parts: [{ mode: "add", shape: { type: "subject", auto: false, points: [0.4, 0.4, 1] } }] };

const current = () => store.photoById("p1")!;
const labels = () => store.historyOf("p1").stack.map((s) => s.label);

beforeEach(() => {
  held.land.length = 0;
  store.resetStoreForTests();
  const edits = defaultSettings();
  edits.masks = [radial("a"), radial("b")];
  store.addPhotos([{ id: "p1", path: "/p/a.jpg", name: "a.jpg", rating: 0, flag: 0, label: "", keywords: [], edits, snapshots: [] }]);
});

/** Starts adding the subject mask as the masks panel does, from the settings at the click. */
function addSubject(then?: () => void) {
  const photo = current();
  const before = photo.edits.masks;
  return editWhenFound(photo, (cur) => ({ masks: replayMasks(before, [...before, subjectMask], cur.masks) }), "Add subject", then);
}

describe("a subject change that waits for its matte", () => {
  it("lands on the settings as they are by then, in one step of its own", async () => {
    const then = vi.fn();
    const done = addSubject(then);
    expect(held.land).toHaveLength(1);
    expect(current().edits.masks).toHaveLength(2);
    // Meanwhile: the photo's exposure, a mask's slider, another mask deleted.
    store.edit("p1", { exposure: 0.7 }, "Exposure");
    store.edit("p1", { masks: [{ ...radial("a"), adj: { ...zeroAdj(), shadows: 30 } }, radial("b")] }, "Mask shadows");
    store.edit("p1", { masks: current().edits.masks.filter((m) => m.id !== "b") }, "Delete radial");
    held.land[0]();
    await expect(done).resolves.toBe(true);
    const edits = current().edits;
    expect(edits.exposure).toBe(0.7);
    expect(edits.masks.map((m) => m.id)).toEqual(["a", "s"]);
    expect(edits.masks[0].adj.shadows).toBe(30);
    expect(labels()).toEqual(["Opened", "Exposure", "Mask shadows", "Delete radial", "Add subject"]);
    expect(then).toHaveBeenCalledOnce();
  });

  it("is dropped without a step or a message when what it changes is gone", async () => {
    // A part for a mask deleted meanwhile.
    const photo = current();
    const before = photo.edits.masks;
    const withPart = before.map((m) => (m.id === "b" ? { ...m, parts: [...m.parts, subjectMask.parts[0]] } : m));
    const part = editWhenFound(photo, (cur) => ({ masks: replayMasks(before, withPart, cur.masks) }), "Add subject");
    store.edit("p1", { masks: before.filter((m) => m.id !== "b") }, "Delete radial");
    held.land[0]();
    await expect(part).resolves.toBe(false);
    expect(labels()).toEqual(["Opened", "Delete radial"]);

    // The photo itself removed meanwhile.
    const gone = addSubject();
    store.removeFromCatalog(["p1"]);
    held.land[1]();
    await expect(gone).resolves.toBe(false);
    expect(store.getState().toast).toBeFalsy();
  });

  it("leaves the tool alone once another photo is open", async () => {
    store.addPhotos([{ ...current(), id: "p2", path: "/p/b.jpg", name: "b.jpg" }]);
    const then = vi.fn();
    const done = addSubject(then);
    store.selectOnly("p2");
    held.land[0]();
    await expect(done).resolves.toBe(true);
    expect(current().edits.masks.map((m) => m.id)).toEqual(["a", "b", "s"]);
    expect(then).not.toHaveBeenCalled();
  });
});
